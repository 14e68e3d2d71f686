package gadget;

/**
 * Control of the gadget devices that stand for USB devices in the kernel
 * guest: the device library's stock models, served as USB gadgets on
 * dummy_hcd by this process (the natives of libKernelGadgets.so, which need
 * root, configfs and the gadget modules that the guest's session loads).
 * Each plug and unplug returns once libusb sees the change, so the
 * library's next enumeration does too.
 *
 * <p>Every method may be called from any thread. Times are in microseconds,
 * on the real clock. Devices get ids from 1, never reused. The control pipe
 * is dummy_hcd's, 64 bytes whatever a model says.
 */
public final class KernelGadgets {
    static {
        System.loadLibrary("KernelGadgets");
    }

    private KernelGadgets() {}

    /** Every device goes, and is forgotten. */
    public static native void reset();

    /** Interrupt IN and OUT of 64 bytes; each output report comes back after the latency. */
    public static native int plugEcho64(int vendorId, int productId, long latencyMicros);

    /** The same device with a vendor-specific interface, which no kernel driver takes. */
    public static native int plugVendorEcho64(int vendorId, int productId, long latencyMicros);

    /** Interrupt IN of 64 bytes and no OUT: output as SET_REPORT, echoed after the latency. */
    public static native int plugSetReport8(int vendorId, int productId, long latencyMicros);

    /** Interrupt IN and OUT of 64 bytes, streaming sequence-numbered 64-byte reports. */
    public static native int plugStream(int vendorId, int productId, long intervalMicros);

    /** Transfers in flight fail; the host's kernel and libusb let the device go. */
    public static native void unplug(int device);

    /** An input report the device sends now, queued until the host reads. */
    public static native void sendInput(int device, byte[] report);

    /** How many output reports the device has taken. */
    public static native int outputsReceived(int device);

    /** The kernel driver bound to an interface: "usbhid", "usbfs" (a program claimed it) or "". */
    public static native String kernelDriver(int device, int interfaceNumber);

    /** Interfaces still claimed and HID interfaces not given back to usbhid, one per line; "" when none. */
    public static native String leftovers();
}
