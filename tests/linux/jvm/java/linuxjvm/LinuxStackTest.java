package linuxjvm;

import static org.junit.jupiter.api.Assertions.assertEquals;

import emulated.EmulatedUsb;
import io.NativeIoPipe;
import io.NativeIoPipeManager;
import io.Packet;
import java.util.List;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import testsupport.AttachedPipes;
import testsupport.SupportedDevices;

/**
 * Tests of the whole stack on Linux: the product's Java classes, the real
 * libNativeIoPipe (the libusb back end) and libusb over devices emulated on
 * umockdev. Every test ends with every pipe detached, an enumeration that
 * finds nothing, and the emulated kernel given everything back.
 */
abstract class LinuxStackTest {
    protected static final int VENDOR_A = SupportedDevices.vendor(0);
    protected static final int PRODUCT_A = SupportedDevices.product(0);
    protected static final int VENDOR_B = SupportedDevices.vendor(1);
    protected static final int PRODUCT_B = SupportedDevices.product(1);
    /**
     * How far a measured wait may lie beyond its limit: the real clock of a
     * loaded machine may keep a thread waiting for long, so only a hang goes
     * beyond it. A wait is never shorter than its limit.
     */
    protected static final long REAL_CLOCK_TOLERANCE_MILLIS = 1000;

    protected final NativeIoPipeManager manager = new NativeIoPipeManager();
    private final AttachedPipes pipes = new AttachedPipes();

    @BeforeEach
    void pristineBus() {
        EmulatedUsb.reset();
    }

    @AfterEach
    void everythingGivenBack() {
        pipes.detachAll();
        EmulatedUsb.reset();
        assertEquals(List.of(), manager.getCandidateTokens());
        assertEquals("", EmulatedUsb.leftovers());
    }

    /** The one candidate there must be, attached, and detached after the test. */
    protected NativeIoPipe onlyCandidate() {
        return pipes.onlyCandidate(manager);
    }

    /** {@code count} packets of {@code size} bytes; packet i holds first + 16 i, first + 16 i + 1, ... */
    protected static Packet[] packets(int count, int size, int first) {
        Packet[] packets = new Packet[count];
        for (int i = 0; i < count; ++i) {
            byte[] bytes = new byte[size];
            for (int j = 0; j < size; ++j) bytes[j] = (byte) (first + 16 * i + j);
            packets[i] = new Packet(bytes);
        }
        return packets;
    }

    /** A report that starts with its 32-bit little-endian number. */
    protected static byte[] numbered(int size, long number) {
        byte[] report = new byte[size];
        for (int i = 0; i < 4; ++i) report[i] = (byte) (number >> (8 * i));
        return report;
    }
}
