package javaapi;

import sim.SimulatedUsb;
import testsupport.SupportedDevices;

/** The simulated Mac OS X platform, on its virtual clock. */
final class SimulatedBus implements TestBus {
    private static final int kIOReturnNotPrivileged = 0xe00002c1;
    private static final int kIOUSBPipeStalled = 0xe000404f;

    @Override
    public void reset() {
        SimulatedUsb.reset();
    }

    @Override
    public int plugEcho(int row, long latencyMicros) {
        return SimulatedUsb.plugEcho64(SupportedDevices.vendor(row), SupportedDevices.product(row), latencyMicros);
    }

    @Override
    public int plugStream(int row, long intervalMicros) {
        return SimulatedUsb.plugStream(SupportedDevices.vendor(row), SupportedDevices.product(row), intervalMicros);
    }

    @Override
    public int plugSilent(int row) {
        int[] endpoints = {0, 1, SimulatedUsb.IN, SimulatedUsb.INTERRUPT, 64, 1,
                           0, 2, SimulatedUsb.OUT, SimulatedUsb.INTERRUPT, 64, 1};
        return SimulatedUsb.plugDevice(SupportedDevices.vendor(row), SupportedDevices.product(row), 1, 64,
                endpoints, "silent", 0, 0);
    }

    @Override
    public void unplug(int device) {
        SimulatedUsb.unplug(device);
    }

    @Override
    public void failNextOutput(int device) {
        SimulatedUsb.failCall("WritePipe", kIOUSBPipeStalled, 1);
    }

    @Override
    public Undo holdElsewhere(int device) {
        SimulatedUsb.holdOpenElsewhere(device, 0, true);
        return () -> SimulatedUsb.holdOpenElsewhere(device, 0, false);
    }

    @Override
    public Undo denyAccess(int device) {
        SimulatedUsb.failCall("USBInterfaceOpen", kIOReturnNotPrivileged, 0);
        return SimulatedUsb::clearFaults;
    }

    @Override
    public long nowMicros() {
        return SimulatedUsb.nowMicros();
    }

    @Override
    public boolean isVirtualClock() {
        return true;
    }

    @Override
    public long timeoutOvershootMicros() {
        return 100_000;
    }

    @Override
    public String locationPattern() {
        return "0x[0-9a-f]{8}";
    }

    @Override
    public String leftovers() {
        return SimulatedUsb.accountingReport();
    }
}
