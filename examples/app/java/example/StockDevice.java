package example;

import java.util.Arrays;

/** The simulated devices the example plugs: one of each kind the library supports. */
enum StockDevice {
    // Vendor and product identifiers: rows 0 and 1 of the library's device
    // table (osx/SupportedUsbDevices.h).
    ECHO64("echo64", 0xFFF0, 0x0001, "interrupt IN and OUT of 64 bytes, echoes after 1 ms"),
    SETREPORT8("setreport8", 0xFFF1, 0x0002,
            "output as SET_REPORT over an 8-byte control pipe, echoes after 1 ms"),
    STREAM("stream", 0xFFF0, 0x0001, "streams 64-byte reports, 1000 per second");

    /** The USB layouts of the simulated platform's stock device models. */
    enum Model { ECHO64, SETREPORT8, STREAM }

    private static final long ECHO_LATENCY_NANOS = 1_000_000;
    static final long STREAM_INTERVAL_NANOS = 1_000_000;
    private static final int STREAM_REPORT_BYTES = 64;
    // The 8-byte control pipe leaves the device 16-byte input reports.
    private static final int SETREPORT8_INPUT_BYTES = 16;

    final String m_Name;
    final int m_VendorId;
    final int m_ProductId;
    final String m_Description;

    StockDevice(String name, int vendorId, int productId, String description) {
        m_Name = name;
        m_VendorId = vendorId;
        m_ProductId = productId;
        m_Description = description;
    }

    /** Plugs one such device into the bus; answers its bus identifier. */
    int plug() {
        switch (this) {
            case ECHO64:
                return SimulatedBus.plugEcho(Model.ECHO64, m_VendorId, m_ProductId, ECHO_LATENCY_NANOS, 0);
            case SETREPORT8:
                return SimulatedBus.plugEcho(Model.SETREPORT8, m_VendorId, m_ProductId, ECHO_LATENCY_NANOS,
                        SETREPORT8_INPUT_BYTES);
            default:
                return SimulatedBus.plugStream(m_VendorId, m_ProductId, STREAM_INTERVAL_NANOS,
                        STREAM_REPORT_BYTES);
        }
    }

    boolean streams() {
        return this == STREAM;
    }

    static StockDevice named(String name) {
        for (StockDevice device : values()) {
            if (device.m_Name.equals(name)) {
                return device;
            }
        }
        return null;
    }

    static String[] names() {
        return Arrays.stream(values()).map(device -> device.m_Name).toArray(String[]::new);
    }
}
