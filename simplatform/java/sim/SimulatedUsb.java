package sim;

/**
 * Control of the simulated USB platform that libNativeIoPipe runs on when there
 * is no Mac OS X: the bus and its devices, the clock, injected faults, the
 * record of platform calls and the resource accounting.
 *
 * <p>The natives live in libSimPlatform, the simulated platform itself. Every
 * method may be called from any thread. Times are in microseconds. The state
 * after loading and after {@link #reset} is pristine: no devices, no faults,
 * an empty record that records nothing, the virtual clock at 0, the current USB stack; an
 * application that wants real time calls {@link #useRealClock}.
 *
 * <p>The HID driver holds every {@link #HID}-class interface, so the library reaches such a
 * device through its HID device, and a {@link #VENDOR}-class one through the USB interface. The
 * stock devices are HID class unless a class is given.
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
    public static final int kIOReturnNotAttached = 0xe00002d8;
    /** A stall on the USB stack before IOUSBHostFamily, and on the current one. */
    public static final int kIOUSBPipeStalled = 0xe000404f;
    public static final int kUSBHostReturnPipeStalled = 0xe0005000;
    /** A control request that ran out of time. */
    public static final int kIOUSBTransactionTimeout = 0xe0004051;

    /** Interface classes for the plugs. */
    public static final int HID = 3;
    public static final int VENDOR = 0xFF;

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

    // USB stack.

    /**
     * The stack before IOUSBHostFamily (true) or the current one: the registry's class names
     * (the current stack also matches the older ones) and the stall code.
     */
    public static native void useLegacyUsbStack(boolean legacy);

    /** The code a stall is reported with on the stack in use. */
    public static native int stallCode();

    // Devices. Each plug returns a new device id, never 0 and never reused.

    /** Interface 0: interrupt IN and OUT of 64 bytes; each output report is echoed after the latency. */
    public static int plugEcho64(int vendorId, int productId, long latencyMicros) {
        return plugEcho64(vendorId, productId, latencyMicros, HID);
    }

    public static native int plugEcho64(int vendorId, int productId, long latencyMicros, int interfaceClass);

    /**
     * Interface 0: interrupt IN of 64 bytes and no OUT, control pipe of 8 bytes: output arrives as
     * SET_REPORT and each is answered, after the latency, by a 16-byte input report.
     */
    public static int plugSetReport8(int vendorId, int productId, long latencyMicros) {
        return plugSetReport8(vendorId, productId, latencyMicros, HID);
    }

    public static native int plugSetReport8(int vendorId, int productId, long latencyMicros, int interfaceClass);

    /** Interface 0: interrupt IN and OUT of 64 bytes, streaming sequence-numbered 64-byte reports. */
    public static int plugStream(int vendorId, int productId, long intervalMicros) {
        return plugStream(vendorId, productId, intervalMicros, HID);
    }

    public static native int plugStream(int vendorId, int productId, long intervalMicros, int interfaceClass);

    /**
     * A device of any shape. {@code endpoints} holds six ints per endpoint: interface number,
     * endpoint number (1 to 15), direction ({@link #IN} or {@link #OUT}), transfer type, maximum
     * packet size and interval; interfaces appear in order of first mention. {@code behaviour} is
     * "silent", "echo" (after {@code micros}, resized to {@code inputReportLength} unless 0),
     * "stream" (every {@code micros}, reports of {@code inputReportLength} bytes) or
     * "streamOnDemand" (a report of {@code inputReportLength} bytes whenever a read wants one).
     * Every interface is HID class.
     */
    public static int plugDevice(int vendorId, int productId, int configurationValue,
            int controlMaxPacketSize, int[] endpoints, String behaviour, long micros,
            int inputReportLength) {
        return plugDevice(vendorId, productId, HID, configurationValue, controlMaxPacketSize, endpoints,
                behaviour, micros, inputReportLength);
    }

    /** The same, with every interface of {@code interfaceClass}. */
    public static native int plugDevice(int vendorId, int productId, int interfaceClass, int configurationValue,
            int controlMaxPacketSize, int[] endpoints, String behaviour, long micros, int inputReportLength);

    /** Outstanding reads fail; every later call on the device's objects fails with no device. */
    public static native void unplug(int device);

    public static native void unplugAfterMicros(int device, long micros);

    public static native boolean isPlugged(int device);

    /** Input the device produces now, on interface 0. */
    public static native void sendInput(int device, byte[] report);

    /** Another process holds the interface open: opens are refused while held. */
    public static native void holdOpenElsewhere(int device, int interfaceNumber, boolean held);

    public static native void holdDeviceOpenElsewhere(int device, boolean held);

    /** Another process has seized the HID device of a HID interface: its opens are refused. */
    public static native void seizeHidDeviceElsewhere(int device, int interfaceNumber, boolean seized);

    /**
     * The device NAKs its output for a while: writes wait, and a control request ends at its own
     * limit with {@link #kIOUSBTransactionTimeout} (DeviceRequest's is 5 s).
     */
    public static native void holdOutputMicros(int device, long micros);

    /** Whether a stall has halted the endpoint (bit 7 set for IN) and nothing cleared it yet. */
    public static native boolean isHalted(int device, int interfaceNumber, int endpointAddress);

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

    /**
     * Before the nth call (1 = the next) of the named platform operation, {@code action} runs on the
     * calling thread; it may use this class. What it throws is a misuse in the accounting report.
     */
    public static native void beforeCall(String operation, int nth, Runnable action);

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

    /**
     * The calls that move data or arm input since the mark: WritePipe, ReadPipeAsync, AbortPipe,
     * ClearPipeStallBothEnds, DeviceRequest, DeviceRequestTO, IOHIDDeviceSetReport and the HID
     * device's scheduling on a run loop.
     */
    public static native String[] usbTrafficSince(int mark);

    // Accounting.

    /** Everything not given back and every misuse, one per line; "" when clean. */
    public static native String accountingReport();

    public static native int outstandingReads();

    public static native int sourcesOnRunLoops();
}
