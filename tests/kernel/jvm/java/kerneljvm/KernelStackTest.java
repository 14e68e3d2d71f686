package kerneljvm;

import static org.junit.jupiter.api.Assertions.assertEquals;

import gadget.KernelGadgets;
import io.NativeIoPipe;
import io.NativeIoPipeManager;
import io.Packet;
import java.util.List;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import testsupport.AttachedPipes;
import testsupport.SupportedDevices;

/**
 * Tests of the whole stack on the real Linux kernel, in the kernel guest:
 * the product's Java classes, the real libNativeIoPipe and libusb over the
 * kernel's USB stack, with gadget devices on dummy_hcd. Every test ends
 * with every pipe detached, an enumeration that finds nothing, and every
 * interface given back to its kernel driver. Waits are generous: the
 * guest's processors are emulated.
 */
abstract class KernelStackTest {
    protected static final int VENDOR_A = SupportedDevices.vendor(0);
    protected static final int PRODUCT_A = SupportedDevices.product(0);
    protected static final int VENDOR_B = SupportedDevices.vendor(1);
    protected static final int PRODUCT_B = SupportedDevices.product(1);
    /** A time limit that only a hang exceeds. */
    protected static final int LIMIT_MILLIS = 20_000;

    protected final NativeIoPipeManager manager = new NativeIoPipeManager();
    private final AttachedPipes pipes = new AttachedPipes();

    @BeforeEach
    void pristineBus() {
        KernelGadgets.reset();
    }

    @AfterEach
    void everythingGivenBack() {
        pipes.detachAll();
        assertEquals("", KernelGadgets.leftovers());
        KernelGadgets.reset();
        assertEquals(List.of(), manager.getCandidateTokens());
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
}
