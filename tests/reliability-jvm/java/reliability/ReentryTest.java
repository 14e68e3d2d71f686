package reliability;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import io.NativeIoPipe;
import io.NativeIoPipeManager;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.function.IntConsumer;
import org.junit.jupiter.api.Test;
import sim.SimulatedUsb;

/**
 * Callbacks of an enumeration through the real library that call back into it:
 * attach, detach, enumerate again, unplug. No crash, nothing left behind, and
 * no token ever names a second pipe: a token keeps naming the pipe of the
 * device it was first given for, and the token of a destroyed pipe never
 * names anything again.
 */
class ReentryTest extends RealLibraryTest {
    static final class ReenteringManager extends NativeIoPipeManager {
        private final IntConsumer onCandidate;

        ReenteringManager(IntConsumer onCandidate) {
            this.onCandidate = onCandidate;
        }

        @Override
        protected void AddCandidateIoPipe(int token) {
            super.AddCandidateIoPipe(token);
            onCandidate.accept(token);
        }
    }

    /** What each token was first seen to name (by input packet size), and the tokens of destroyed pipes. */
    private final Map<Integer, Integer> inputSizeOfToken = new HashMap<>();
    private final Set<Integer> deadTokens = new HashSet<>();

    private void observe(int token, NativeIoPipe attachedToIt) {
        assertFalse(deadTokens.contains(token), "the token of a destroyed pipe came back: " + token);
        int size = attachedToIt.getInputPacketSize();
        if (size == 0) {
            return;  // the pipe is no longer found: the token names nothing now
        }
        Integer first = inputSizeOfToken.putIfAbsent(token, size);
        if (first != null) {
            assertEquals(first.intValue(), size, "token " + token + " names a second pipe");
        }
    }

    @Test
    void attachingFromInsideTheEnumeration() {
        plugEcho();
        plugSetReport();
        List<NativeIoPipe> pipes = new ArrayList<>();
        List<Integer> tokens = new ReenteringManager(token -> {
            NativeIoPipe pipe = attach(token);
            observe(token, pipe);
            pipes.add(pipe);
        }).getCandidateTokens();
        assertEquals(2, tokens.size());
        assertEquals(Set.of(16, 64), Set.copyOf(inputSizeOfToken.values()));
        for (NativeIoPipe pipe : pipes) {
            assertTrue(pipe.isAttached());
        }
        assertEquals(tokens, manager.getCandidateTokens());
    }

    @Test
    void detachingFromInsideTheEnumerationDestroysThePipeForGood() {
        plugEcho();
        plugSetReport();
        List<Integer> tokens = new ReenteringManager(token -> {
            NativeIoPipe pipe = attach(token);
            observe(token, pipe);
            pipe.detach();
            deadTokens.add(token);
        }).getCandidateTokens();
        assertEquals(2, tokens.size());
        // Both pipes are made anew, under new tokens.
        List<Integer> again = manager.getCandidateTokens();
        assertEquals(2, again.size());
        for (int token : again) {
            observe(token, attach(token));
        }
        assertTrue(new HashSet<>(again).stream().noneMatch(deadTokens::contains));
    }

    @Test
    void enumeratingAgainFromInsideTheEnumeration() {
        plugEcho();
        plugSetReport();
        List<List<Integer>> inner = new ArrayList<>();
        NativeIoPipeManager reentering = new ReenteringManager(token -> {
            if (inner.size() < 4) {
                inner.add(manager.getCandidateTokens());
                NativeIoPipe pipe = attach(token);
                observe(token, pipe);
            }
        });
        List<Integer> outer = reentering.getCandidateTokens();
        assertEquals(2, outer.size());
        for (List<Integer> tokens : inner) {
            assertEquals(outer, tokens, "an inner enumeration changed the tokens of kept pipes");
        }
    }

    @Test
    void detachingAndEnumeratingAgainFromInsideTheEnumeration() {
        plugEcho();
        plugSetReport();
        int[] calls = {0};
        List<Integer> outer = new ReenteringManager(token -> {
            if (calls[0]++ > 6) {
                return;
            }
            NativeIoPipe pipe = attach(token);
            observe(token, pipe);
            pipe.detach();
            deadTokens.add(token);
            for (int fresh : manager.getCandidateTokens()) {
                observe(fresh, attach(fresh));
            }
        }).getCandidateTokens();
        assertEquals(2, outer.size());
        for (int token : manager.getCandidateTokens()) {
            NativeIoPipe pipe = attach(token);
            observe(token, pipe);
            assertNotEquals(0, pipe.getInputPacketSize());
        }
    }

    @Test
    void unplugAndEnumerateAgainFromInsideTheEnumeration() {
        int echo = plugEcho();
        plugSetReport();
        boolean[] unplugged = {false};
        List<Integer> outer = new ReenteringManager(token -> {
            NativeIoPipe pipe = attach(token);
            observe(token, pipe);
            if (!unplugged[0]) {
                unplugged[0] = true;
                SimulatedUsb.unplug(echo);
                assertEquals(1, manager.getCandidateTokens().size());
            }
        }).getCandidateTokens();
        assertEquals(2, outer.size());
        assertEquals(1, manager.getCandidateTokens().size());
    }
}
