package reliability;

import static org.junit.jupiter.api.Assertions.assertEquals;

import io.NativeIoPipe;
import io.NativeIoPipeManager;
import io.Packet;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import sim.SimulatedUsb;
import testsupport.SupportedDevices;

/**
 * Tests through the real libNativeIoPipe on the simulated platform. Every test
 * starts from a pristine platform and ends with its pipes detached, its
 * devices unplugged, the manager's cache empty and nothing left on the
 * platform.
 */
abstract class RealLibraryTest {
    // The two rows of the library's device table.
    static final int VENDOR_A = SupportedDevices.vendor(0);
    static final int PRODUCT_A = SupportedDevices.product(0);
    static final int VENDOR_B = SupportedDevices.vendor(1);
    static final int PRODUCT_B = SupportedDevices.product(1);

    protected final NativeIoPipeManager manager = new NativeIoPipeManager();
    private final List<NativeIoPipe> attached = new ArrayList<>();
    private final List<Integer> devices = new ArrayList<>();

    @BeforeEach
    void pristinePlatform() {
        SimulatedUsb.reset();
    }

    @AfterEach
    void nothingLeftBehind() {
        for (NativeIoPipe pipe : attached) {
            pipe.detach();
        }
        for (int device : devices) {
            SimulatedUsb.unplug(device);
        }
        assertEquals(List.of(), manager.getCandidateTokens());
        assertEquals("", SimulatedUsb.accountingReport());
    }

    /** An echo64 device of the first row: 64-byte reports, each echoed after 1 ms. */
    protected int plugEcho() {
        return remember(SimulatedUsb.plugEcho64(VENDOR_A, PRODUCT_A, 1000));
    }

    /** A SET_REPORT device of the second row: 8-byte output, 16-byte input. */
    protected int plugSetReport() {
        return remember(SimulatedUsb.plugSetReport8(VENDOR_B, PRODUCT_B, 1000));
    }

    protected int remember(int device) {
        devices.add(device);
        return device;
    }

    /** A pipe object attached to the token, detached again after the test. */
    protected NativeIoPipe attach(int token) {
        NativeIoPipe pipe = new NativeIoPipe();
        pipe.attach(token);
        attached.add(pipe);
        return pipe;
    }

    protected NativeIoPipe attachOnly() {
        List<Integer> tokens = manager.getCandidateTokens();
        assertEquals(1, tokens.size());
        return attach(tokens.get(0));
    }

    static Packet numbered(int size, int first) {
        byte[] data = new byte[size];
        for (int i = 0; i < size; ++i) {
            data[i] = (byte) (first + i);
        }
        return new Packet(data);
    }
}
