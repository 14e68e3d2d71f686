package testsupport;

import static org.junit.jupiter.api.Assertions.assertEquals;

import io.NativeIoPipe;
import io.NativeIoPipeManager;
import java.util.ArrayList;
import java.util.List;

/** The pipe objects a test makes, each detached again when the test ends. */
public final class AttachedPipes {
    private final List<NativeIoPipe> m_Pipes = new ArrayList<>();

    /** A pipe object not attached to anything yet. */
    public NativeIoPipe newPipe() {
        NativeIoPipe pipe = new NativeIoPipe();
        m_Pipes.add(pipe);
        return pipe;
    }

    public NativeIoPipe attached(int token) {
        NativeIoPipe pipe = newPipe();
        pipe.attach(token);
        return pipe;
    }

    /** The one candidate the manager must offer, attached. */
    public NativeIoPipe onlyCandidate(NativeIoPipeManager manager) {
        List<Integer> tokens = manager.getCandidateTokens();
        assertEquals(1, tokens.size(), "candidates " + tokens);
        return attached(tokens.get(0));
    }

    public void detachAll() {
        for (NativeIoPipe pipe : m_Pipes) pipe.detach();
        m_Pipes.clear();
    }
}
