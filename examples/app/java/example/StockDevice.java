package example;

import java.util.Arrays;
import sim.SimulatedUsb;

/** The simulated devices the example plugs: one of each kind the library supports. */
public enum StockDevice {
    ECHO64("echo64", 0, "interrupt IN and OUT of 64 bytes, echoes after 1 ms"),
    SETREPORT8("setreport8", 1, "output as SET_REPORT over an 8-byte control pipe, echoes after 1 ms"),
    STREAM("stream", 0, "streams 64-byte reports, 1000 per second");

    private static final long ECHO_LATENCY_MICROS = 1000;
    private static final long STREAM_INTERVAL_MICROS = 1000;

    public final String m_Name;
    public final int m_VendorId;
    public final int m_ProductId;
    public final String m_Description;

    /** {@code tableRow}: the row of the library's device table whose identifiers it has. */
    StockDevice(String name, int tableRow, String description) {
        m_Name = name;
        m_VendorId = SupportedDevices.vendor(tableRow);
        m_ProductId = SupportedDevices.product(tableRow);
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
