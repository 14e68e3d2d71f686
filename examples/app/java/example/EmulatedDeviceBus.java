package example;

import emulated.EmulatedUsb;

/**
 * The stock devices emulated over umockdev for the Linux back end, on the
 * real clock: libusb drives them as it drives real ones.
 */
final class EmulatedDeviceBus implements DeviceBus {
    EmulatedDeviceBus() {
        EmulatedUsb.reset();
    }

    @Override
    public String describe(int deviceCount) {
        return deviceCount + " USB device(s) emulated over umockdev, through libusb";
    }

    @Override
    public boolean canPlug() {
        return true;
    }

    @Override
    public int plugEcho64(int vendorId, int productId, long latencyMicros, boolean hid) {
        if (hid) {
            return EmulatedUsb.plugEcho64(vendorId, productId, latencyMicros);
        }
        return EmulatedUsb.plugDevice(vendorId, productId, EmulatedUsb.VENDOR, 64, 64, 64, "echo", latencyMicros, 0);
    }

    @Override
    public int plugSetReport8(int vendorId, int productId, long latencyMicros) {
        return EmulatedUsb.plugSetReport8(vendorId, productId, latencyMicros);
    }

    @Override
    public int plugStream(int vendorId, int productId, long intervalMicros) {
        return EmulatedUsb.plugStream(vendorId, productId, intervalMicros);
    }

    @Override
    public void unplug(int busId) {
        EmulatedUsb.unplug(busId);
    }

    @Override
    public long nowNanos() {
        return System.nanoTime();
    }

    @Override
    public String leftovers() {
        return EmulatedUsb.leftovers();
    }

    @Override
    public String givenBackLine() {
        return "the emulated devices got every open file, claim and transfer back";
    }
}
