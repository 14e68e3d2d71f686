package example;

import java.util.Arrays;

/**
 * The devices the example plugs: one of each kind the library supports. The
 * first three are HID class, as the supported devices are: on a Mac the
 * library reaches them through their HID device, since the HID driver holds
 * the interface. The last is vendor-specific, which the library opens itself.
 */
public enum StockDevice {
    ECHO64("echo64", 0, true, "HID, interrupt IN and OUT of 64 bytes, echoes after 1 ms"),
    SETREPORT8("setreport8", 1, true, "HID, output as SET_REPORT over an 8-byte control pipe, echoes after 1 ms"),
    STREAM("stream", 0, true, "HID, streams 64-byte reports, 1000 per second"),
    VENDOR64("vendor64", 1, false, "vendor-specific, interrupt IN and OUT of 64 bytes, echoes after 1 ms");

    /** The echo devices answer after this long, the stream sends a report this often. */
    static final long ECHO_LATENCY_MICROS = 1000;
    static final long STREAM_INTERVAL_MICROS = 1000;

    public final String m_Name;
    public final int m_VendorId;
    public final int m_ProductId;
    /** Its interface is HID class; vendor-specific otherwise. */
    public final boolean m_IsHid;
    public final String m_Description;

    /** {@code tableRow}: the row of the library's device table whose identifiers it has. */
    StockDevice(String name, int tableRow, boolean isHid, String description) {
        m_Name = name;
        m_VendorId = SupportedDevices.vendor(tableRow);
        m_ProductId = SupportedDevices.product(tableRow);
        m_IsHid = isHid;
        m_Description = description;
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
