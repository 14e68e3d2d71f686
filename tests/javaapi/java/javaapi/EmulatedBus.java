package javaapi;

import emulated.EmulatedUsb;
import testsupport.SupportedDevices;

/** The usbfs emulation on umockdev, which libusb drives on the real clock. */
final class EmulatedBus implements TestBus {
    @Override
    public void reset() {
        EmulatedUsb.reset();
    }

    @Override
    public int plugEcho(int row, long latencyMicros) {
        return EmulatedUsb.plugEcho64(SupportedDevices.vendor(row), SupportedDevices.product(row), latencyMicros);
    }

    @Override
    public int plugStream(int row, long intervalMicros) {
        return EmulatedUsb.plugStream(SupportedDevices.vendor(row), SupportedDevices.product(row), intervalMicros);
    }

    @Override
    public int plugSilent(int row) {
        return EmulatedUsb.plugDevice(SupportedDevices.vendor(row), SupportedDevices.product(row), EmulatedUsb.HID,
                64, 64, 64, "silent", 0, 0);
    }

    @Override
    public void unplug(int device) {
        EmulatedUsb.unplug(device);
    }

    @Override
    public void failNextOutput(int device) {
        EmulatedUsb.failOutput(device, 1);
    }

    @Override
    public Undo holdElsewhere(int device) {
        int file = EmulatedUsb.claimElsewhere(device, 0);
        return () -> EmulatedUsb.releaseElsewhere(file, 0);
    }

    @Override
    public Undo denyAccess(int device) {
        EmulatedUsb.denyAccess(device);
        EmulatedUsb.setPermissionOverride(false);
        return () -> EmulatedUsb.setPermissionOverride(true);
    }

    @Override
    public long nowMicros() {
        return System.nanoTime() / 1000;
    }

    @Override
    public boolean isVirtualClock() {
        return false;
    }

    @Override
    public long timeoutOvershootMicros() {
        return 0;
    }

    @Override
    public String locationPattern() {
        return "1-[0-9]+";
    }

    @Override
    public String leftovers() {
        return EmulatedUsb.leftovers();
    }
}
