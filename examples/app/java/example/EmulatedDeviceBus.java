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
    public int plug(StockDevice device) {
        switch (device) {
            case ECHO64:
                return EmulatedUsb.plugEcho64(device.m_VendorId, device.m_ProductId, StockDevice.ECHO_LATENCY_MICROS);
            case SETREPORT8:
                return EmulatedUsb.plugSetReport8(device.m_VendorId, device.m_ProductId, StockDevice.ECHO_LATENCY_MICROS);
            default:
                return EmulatedUsb.plugStream(device.m_VendorId, device.m_ProductId, StockDevice.STREAM_INTERVAL_MICROS);
        }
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
