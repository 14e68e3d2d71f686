package bridgetest;

import static org.junit.jupiter.api.Assertions.assertEquals;

import io.NativeIoPipe;
import io.NativeIoPipeManager;
import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.api.BeforeEach;

/** Every test starts from a freshly loaded library with nothing plugged. */
abstract class BridgeTestBase {
    static final int JNI_VERSION_1_2 = 0x00010002;

    final NativeIoPipeManager manager = new NativeIoPipeManager();

    @BeforeEach
    void reloadLibrary() {
        synchronized (io.NativeLibrary.LOCK) {
            assertEquals(JNI_VERSION_1_2, FakeBackend.reload());
            FakeBackend.clearEvents();
        }
    }

    static List<String> events() {
        return Arrays.asList(FakeBackend.events());
    }

    /** Plugs a device, enumerates and attaches a new pipe object to its token. */
    NativeIoPipe attachNew(int id, int inputSize, int outputSize) {
        FakeBackend.plug(id, inputSize, outputSize);
        List<Integer> tokens = manager.getCandidateTokens();
        NativeIoPipe pipe = new NativeIoPipe();
        pipe.attach(tokens.get(tokens.size() - 1));
        return pipe;
    }
}
