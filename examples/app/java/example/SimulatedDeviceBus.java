package example;

import sim.SimulatedUsb;

/** The stock devices on the simulated Mac OS X platform, on its real or its virtual clock. */
final class SimulatedDeviceBus implements DeviceBus {
    private final boolean m_VirtualClock;

    SimulatedDeviceBus(boolean virtualClock) {
        m_VirtualClock = virtualClock;
        SimulatedUsb.reset();
        if (!virtualClock) {
            SimulatedUsb.useRealClock();
        }
    }

    @Override
    public String describe(int deviceCount) {
        return deviceCount + " simulated USB device(s) on the " + (m_VirtualClock ? "virtual" : "real") + " clock";
    }

    @Override
    public boolean canPlug() {
        return true;
    }

    @Override
    public int plugEcho64(int vendorId, int productId, long latencyMicros, boolean hid) {
        return SimulatedUsb.plugEcho64(vendorId, productId, latencyMicros, hid ? SimulatedUsb.HID : SimulatedUsb.VENDOR);
    }

    @Override
    public int plugSetReport8(int vendorId, int productId, long latencyMicros) {
        return SimulatedUsb.plugSetReport8(vendorId, productId, latencyMicros);
    }

    @Override
    public int plugStream(int vendorId, int productId, long intervalMicros) {
        return SimulatedUsb.plugStream(vendorId, productId, intervalMicros);
    }

    @Override
    public void unplug(int busId) {
        SimulatedUsb.unplug(busId);
    }

    @Override
    public long nowNanos() {
        return SimulatedUsb.nowMicros() * 1000;
    }

    @Override
    public String leftovers() {
        return SimulatedUsb.accountingReport();
    }

    @Override
    public String givenBackLine() {
        return "the simulated platform got every resource back";
    }
}
