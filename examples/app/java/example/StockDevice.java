package example;

import java.util.Arrays;
import sim.SimulatedUsb;

/** The simulated devices the example plugs: one of each kind the library supports. */
public enum StockDevice {
    // Vendor and product identifiers: rows 0 and 1 of the library's device
    // table (osx/SupportedUsbDevices.h).
    ECHO64("echo64", 0xFFF0, 0x0001, "interrupt IN and OUT of 64 bytes, echoes after 1 ms"),
    SETREPORT8("setreport8", 0xFFF1, 0x0002,
            "output as SET_REPORT over an 8-byte control pipe, echoes after 1 ms"),
    STREAM("stream", 0xFFF0, 0x0001, "streams 64-byte reports, 1000 per second");

    private static final long ECHO_LATENCY_MICROS = 1000;
    private static final long STREAM_INTERVAL_MICROS = 1000;

    public final String m_Name;
    public final int m_VendorId;
    public final int m_ProductId;
    public final String m_Description;

    StockDevice(String name, int vendorId, int productId, String description) {
        m_Name = name;
        m_VendorId = vendorId;
        m_ProductId = productId;
        m_Description = description;
    }

    /** Plugs one such device into the simulated bus; answers its device id there. */
    int plug() {
        switch (this) {
            case ECHO64:
                return SimulatedUsb.plugEcho64(m_VendorId, m_ProductId, ECHO_LATENCY_MICROS);
            case SETREPORT8:
                return SimulatedUsb.plugSetReport8(m_VendorId, m_ProductId, ECHO_LATENCY_MICROS);
            default:
                return SimulatedUsb.plugStream(m_VendorId, m_ProductId, STREAM_INTERVAL_MICROS);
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
