package sim;

/**
 * Control of the simulated USB platform that libNativeIoPipe runs on when there
 * is no Mac OS X: the bus and its devices, the clock, injected faults, the
 * record of platform calls and the resource accounting.
 *
 * <p>The natives live in libSimPlatform, the simulated platform itself. Every
 * method may be called from any thread. Times are in microseconds. The state
 * after loading and after {@link #reset} is pristine: no devices, no faults,
 * an empty record that records nothing, the virtual clock at 0; an application that wants real
 * time calls {@link #useRealClock}.
 */
public final class SimulatedUsb {
    static {
        System.loadLibrary("SimPlatform");
    }

    /** Codes for {@link #failCall} and the transfer faults. */
    public static final int kIOReturnError = 0xe00002bc;
    public static final int kIOReturnNoMemory = 0xe00002bd;
    public static final int kIOReturnNoResources = 0xe00002be;
    public static final int kIOReturnNoDevice = 0xe00002c0;
    public static final int kIOReturnExclusiveAccess = 0xe00002c5;
    public static final int kIOReturnNotResponding = 0xe00002ed;
    public static final int kIOReturnAborted = 0xe00002eb;

    /** Transfer types for {@link #plugDevice}. */
    public static final int CONTROL = 0;
    public static final int ISOCHRONOUS = 1;
    public static final int BULK = 2;
    public static final int INTERRUPT = 3;

    /** Directions for {@link #plugDevice}. */
    public static final int OUT = 0;
    public static final int IN = 1;

    private SimulatedUsb() {}

    /** Back to the pristine state; objects the library still holds fail as after an unplug. */
    public static native void reset();

    // Clock.

    public static native void useVirtualClock();

    public static native void useRealClock();

    public static native boolean isVirtualClock();

    public static native long nowMicros();

    /** Moves time forward, processing every bus event due on the way. */
    public static native void advanceMicros(long micros);

    // Devices. Each plug returns a new device id, never 0 and never reused.

    /** Interface 0: interrupt IN and OUT of 64 bytes; each output report is echoed after the latency. */
    public static native int plugEcho64(int vendorId, int productId, long latencyMicros);

    /**
     * Interface 0: interrupt IN of 64 bytes and no OUT, control pipe of 8 bytes: output arrives as
     * SET_REPORT and each is answered, after the latency, by a 16-byte input report.
     */
    public static native int plugSetReport8(int vendorId, int productId, long latencyMicros);

    /** Interface 0: interrupt IN and OUT of 64 bytes, streaming sequence-numbered 64-byte reports. */
    public static native int plugStream(int vendorId, int productId, long intervalMicros);

    /**
     * A device of any shape. {@code endpoints} holds six ints per endpoint: interface number,
     * endpoint number (1 to 15), direction ({@link #IN} or {@link #OUT}), transfer type, maximum
     * packet size and interval; interfaces appear in order of first mention. {@code behaviour} is
     * "silent", "echo" (after {@code micros}, resized to {@code inputReportLength} unless 0),
     * "stream" (every {@code micros}, reports of {@code inputReportLength} bytes) or
     * "streamOnDemand" (a report of {@code inputReportLength} bytes whenever a read wants one).
     */
    public static native int plugDevice(int vendorId, int productId, int configurationValue,
            int controlMaxPacketSize, int[] endpoints, String behaviour, long micros,
            int inputReportLength);

    /** Outstanding reads fail; every later call on the device's objects fails with no device. */
    public static native void unplug(int device);

    public static native void unplugAfterMicros(int device, long micros);

    public static native boolean isPlugged(int device);

    /** Input the device produces now, on interface 0. */
    public static native void sendInput(int device, byte[] report);

    /** Another process holds the interface open: opens are refused while held. */
    public static native void holdOpenElsewhere(int device, int interfaceNumber, boolean held);

    public static native void holdDeviceOpenElsewhere(int device, boolean held);

    /**
     * Reports the device holds per IN endpoint while no read is outstanding (4096 unless set); beyond it
     * each new one is dropped and counted.
     */
    public static native void setInputQueueLimit(int device, int reports);

    public static native long droppedInputReports(int device);

    // Faults.

    /** The nth call (1 = the next) of the named platform operation fails with code; 0: every call. */
    public static native void failCall(String operation, int code, int nth);

    public static native void failPipeProperties(int pipeIndex, int code);

    public static native void endTransfersShort(int device, int bytes, int count);

    public static native void splitInputReports(int device, int chunkBytes);

    public static native void failTransfers(int device, int code, int afterBytes, int count);

    public static native void delayAbortCompletionsMicros(int device, long micros);

    public static native void clearFaults();

    // Record: one line per platform call, in order. Calls are recorded only
    // from a mark() or setRecording(true) on, until setRecording(false) or a
    // reset; asking for calls that were not all recorded throws
    // IllegalStateException.

    public static native void setRecording(boolean on);

    /** Everything recorded since recording started. */
    public static native String[] record();

    /** The position after the last call; recording is on from here if it was off. */
    public static native int mark();

    public static native String[] recordSince(int mark);

    public static native int countCalls(String operation, int since);

    /** WritePipe, ReadPipeAsync, AbortPipe and DeviceRequest calls since the mark. */
    public static native String[] usbTrafficSince(int mark);

    // Accounting.

    /** Everything not given back and every misuse, one per line; "" when clean. */
    public static native String accountingReport();

    public static native int outstandingReads();

    public static native int sourcesOnRunLoops();
}
