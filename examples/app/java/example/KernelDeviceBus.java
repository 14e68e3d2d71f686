package example;

import gadget.KernelGadgets;

/**
 * The stock devices as USB gadgets on the real Linux kernel, inside the
 * kernel guest (run-example.sh --kernel): the Linux back end reaches them
 * through libusb and the kernel's own USB stack, on the real clock. The
 * control pipe is dummy_hcd's, 64 bytes, so the SET_REPORT device's reports
 * are 64 bytes both ways here.
 */
final class KernelDeviceBus implements DeviceBus {
    KernelDeviceBus() {
        KernelGadgets.reset();
    }

    @Override
    public String describe(int deviceCount) {
        return deviceCount + " USB gadget device(s) on the real Linux kernel (dummy_hcd, in a QEMU guest), through libusb";
    }

    @Override
    public boolean canPlug() {
        return true;
    }

    @Override
    public int plugEcho64(int vendorId, int productId, long latencyMicros, boolean hid) {
        return hid ? KernelGadgets.plugEcho64(vendorId, productId, latencyMicros)
                   : KernelGadgets.plugVendorEcho64(vendorId, productId, latencyMicros);
    }

    @Override
    public int plugSetReport8(int vendorId, int productId, long latencyMicros) {
        return KernelGadgets.plugSetReport8(vendorId, productId, latencyMicros);
    }

    @Override
    public int plugStream(int vendorId, int productId, long intervalMicros) {
        return KernelGadgets.plugStream(vendorId, productId, intervalMicros);
    }

    @Override
    public void unplug(int busId) {
        KernelGadgets.unplug(busId);
    }

    @Override
    public long nowNanos() {
        return System.nanoTime();
    }

    @Override
    public String leftovers() {
        return KernelGadgets.leftovers();
    }

    @Override
    public String givenBackLine() {
        return "every interface is back with its kernel driver, none left claimed";
    }
}
