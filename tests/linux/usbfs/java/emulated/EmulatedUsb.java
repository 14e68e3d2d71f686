package emulated;

/**
 * Control of the USB devices emulated for libNativeIoPipe's Linux back end: a
 * usbfs model on umockdev, which libusb drives as it drives the kernel. The
 * virtual machine runs with umockdev's preload library
 * ({@code LD_PRELOAD=libumockdev-preload.so.0}), and this class is used before
 * the library first enumerates, so that libusb starts on the emulated /sys and
 * /dev.
 *
 * <p>Every method may be called from any thread. Times are in microseconds, on
 * the real monotonic clock. Devices get ids from 1, never reused.
 */
public final class EmulatedUsb {
    static {
        System.loadLibrary("EmulatedUsb");
    }

    /** Interface classes for {@link #plugDevice}: HID (the kernel's HID driver binds to it) or vendor-specific. */
    public static final int HID = 3;
    public static final int VENDOR = 0xff;

    private EmulatedUsb() {}

    /** Unplugs every device and forgets those whose node nobody holds open. */
    public static native void reset();

    /**
     * A device with interface 0: interrupt IN 0x81 of {@code inMaxPacketSize} bytes and, unless
     * {@code outMaxPacketSize} is 0, interrupt OUT 0x02 (without it, output goes as SET_REPORT on the
     * control pipe of {@code controlMaxPacketSize}). {@code behaviour} is "silent", "echo" (each output
     * report back after {@code micros}), "stream" (a report every {@code micros}, starting with its
     * 32-bit little-endian sequence number) or "streamOnDemand" (a stream report whenever a read wants
     * one); reports are {@code reportLength} bytes (0: an echo keeps the output's length).
     */
    public static native int plugDevice(int vendorId, int productId, int interfaceClass, int controlMaxPacketSize,
            int inMaxPacketSize, int outMaxPacketSize, String behaviour, long micros, int reportLength);

    // The stock devices, as the simulated platform has them: each names itself
    // (manufacturer, product, serial number) in its string descriptors.

    /** Interrupt IN and OUT of 64 bytes; each output report comes back after the latency. */
    public static native int plugEcho64(int vendorId, int productId, long latencyMicros);

    /** Interrupt IN of 64 bytes, no OUT, an 8-byte control pipe: SET_REPORT output, 16-byte input. */
    public static native int plugSetReport8(int vendorId, int productId, long latencyMicros);

    /** Interrupt IN and OUT of 64 bytes, streaming sequence-numbered 64-byte reports. */
    public static native int plugStream(int vendorId, int productId, long intervalMicros);

    /** Transfers in flight fail; the device's entry, node and uevent go. */
    public static native void unplug(int device);

    public static native void unplugAfterMicros(int device, long micros);

    public static native boolean isPlugged(int device);

    /** An input report the device sends now, queued until the host reads. */
    public static native void sendInput(int device, byte[] report);

    /** The IN transfer in flight, or the next one the host starts, ends in an error. */
    public static native void failNextInputTransfer(int device);

    /** The nth output report from now on (1: the next) is stalled, and not received. */
    public static native void failOutput(int device, int nth);

    /** How many output reports the device has received. */
    public static native int outputsReceived(int device);

    public static native byte[] outputReceived(int device, int index);

    /** Reports the device holds while the host asks for none (4096 unless set); beyond it they are dropped. */
    public static native void setInputQueueLimit(int device, int reports);

    public static native long droppedInputReports(int device);

    /** The kernel driver bound to an interface: "usbhid", "usbfs" (a program claimed it) or "". */
    public static native String kernelDriver(int device, int interfaceNumber);

    /** From now on the device's node may be opened only with the right to override file permissions. */
    public static native void denyAccess(int device);

    /**
     * Whether the calling thread may override file permissions, as root may; false makes it open
     * files as a user without that right, until it is given back.
     */
    public static native void setPermissionOverride(boolean allowed);

    /** Another program opens the device and claims an interface; answers its open file, for {@link #releaseElsewhere}. */
    public static native int claimElsewhere(int device, int interfaceNumber);

    /** The other program gives the interface back to its kernel driver and closes the file {@link #claimElsewhere} answered. */
    public static native void releaseElsewhere(int file, int interfaceNumber);

    /** What the library has not given back (open nodes, claims, transfers, detached drivers); "" when clean. */
    public static native String leftovers();

    /** The names of the process's threads, comma-separated. */
    public static native String threadNames();

    /** The CPU time of the whole process, the emulation's thread included, in nanoseconds. */
    public static native long processCpuNanos();
}
