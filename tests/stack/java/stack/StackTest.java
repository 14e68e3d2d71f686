package stack;

import static org.junit.jupiter.api.Assertions.assertEquals;

import io.NativeIoPipe;
import io.NativeIoPipeManager;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import sim.SimulatedUsb;
import testsupport.AttachedPipes;

/**
 * Tests of the whole stack: the product's Java classes, the real library and
 * the simulated platform under it. Every test starts from a pristine platform
 * and ends with everything given back.
 */
abstract class StackTest {
    protected final NativeIoPipeManager manager = new NativeIoPipeManager();
    private final AttachedPipes pipes = new AttachedPipes();
    private final List<Integer> devices = new ArrayList<>();

    @BeforeEach
    void pristinePlatform() {
        SimulatedUsb.reset();
    }

    @AfterEach
    void everythingGivenBack() {
        pipes.detachAll();
        for (int device : devices) SimulatedUsb.unplug(device);
        // With nothing plugged in, an enumeration empties the library's cache.
        assertEquals(List.of(), manager.getCandidateTokens());
        assertEquals("", SimulatedUsb.accountingReport());
    }

    /** Remembers a plugged device, so that it is unplugged after the test. */
    protected int plugged(int device) {
        devices.add(device);
        return device;
    }

    /** A pipe object, detached after the test. */
    protected NativeIoPipe newPipe() {
        return pipes.newPipe();
    }

    protected NativeIoPipe attached(int token) {
        return pipes.attached(token);
    }

    /** The one candidate there must be, attached. */
    protected NativeIoPipe onlyCandidate() {
        return pipes.onlyCandidate(manager);
    }

    /** Six ints per endpoint of interface 0, as SimulatedUsb.plugDevice takes them. */
    protected static int[] interfaceZero(int inPacketSize, int outPacketSize) {
        return new int[] {0, 1, SimulatedUsb.IN, SimulatedUsb.INTERRUPT, inPacketSize, 1,
                          0, 2, SimulatedUsb.OUT, SimulatedUsb.INTERRUPT, outPacketSize, 1};
    }

}
