package example;

/**
 * Where the example's devices are: plugged by the example into the simulated
 * Mac OS X platform or into the emulated Linux USB bus, or the real ones the
 * user plugged in.
 */
interface DeviceBus {
    /** The devices, as the run's first line names them. */
    String describe(int deviceCount);

    /** Whether the example plugs and unplugs devices itself. */
    boolean canPlug();

    /** Plugs one such device; answers its id on the bus. */
    default int plug(StockDevice device) {
        switch (device) {
            case ECHO64:
            case VENDOR64:
                return plugEcho64(device.m_VendorId, device.m_ProductId, StockDevice.ECHO_LATENCY_MICROS,
                        device.m_IsHid);
            case SETREPORT8:
                return plugSetReport8(device.m_VendorId, device.m_ProductId, StockDevice.ECHO_LATENCY_MICROS);
            default:
                return plugStream(device.m_VendorId, device.m_ProductId, StockDevice.STREAM_INTERVAL_MICROS);
        }
    }

    // The kinds of device a bus that can plug plugs; one that cannot has them plugged by hand.

    /**
     * Interrupt IN and OUT of 64 bytes, of a HID or a vendor-specific interface; each output
     * report comes back after the latency.
     */
    default int plugEcho64(int vendorId, int productId, long latencyMicros, boolean hid) {
        throw new UnsupportedOperationException("devices are plugged in by hand here");
    }

    /** Output as SET_REPORT over an 8-byte control pipe, 16-byte input, echoed after the latency. */
    default int plugSetReport8(int vendorId, int productId, long latencyMicros) {
        throw new UnsupportedOperationException("devices are plugged in by hand here");
    }

    /** Interrupt IN and OUT of 64 bytes, streaming sequence-numbered 64-byte reports. */
    default int plugStream(int vendorId, int productId, long intervalMicros) {
        throw new UnsupportedOperationException("devices are plugged in by hand here");
    }

    default void unplug(int busId) {
        throw new UnsupportedOperationException("devices are unplugged by hand here");
    }

    /** The time the library's waits are measured in. */
    long nowNanos();

    /** What the platform under the library did not get back, or "" when it got everything. */
    String leftovers();

    /** The line that says the platform got everything back. */
    String givenBackLine();
}
