package testsupport;

import java.util.Arrays;

/**
 * The reports of the simulated platform's stock stream: each starts with its
 * sequence number, 32-bit little-endian, and byte i after it holds number + i.
 */
public final class StreamReports {
    private StreamReports() {}

    /** The sequence number a stream report starts with. */
    public static long numberOf(byte[] report) {
        long number = 0;
        for (int i = 3; i >= 0; --i) {
            number = (number << 8) | (report[i] & 0xff);
        }
        return number;
    }

    /** The stream's report of that number, {@code size} bytes long. */
    public static byte[] report(long number, int size) {
        byte[] report = new byte[size];
        for (int i = 0; i < size; ++i) {
            report[i] = (byte) (i < 4 ? number >> (8 * i) : number + i);
        }
        return report;
    }

    /** Whether {@code packet} is a whole stream report. */
    public static boolean isWhole(byte[] packet) {
        return Arrays.equals(packet, report(numberOf(packet), packet.length));
    }
}
