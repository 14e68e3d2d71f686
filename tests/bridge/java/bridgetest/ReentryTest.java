package bridgetest;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import io.NativeIoPipe;
import io.NativeIoPipeManager;
import java.util.ArrayList;
import java.util.List;
import java.util.function.IntConsumer;
import org.junit.jupiter.api.Test;

/** Callbacks of an enumeration that call back into the library. */
class ReentryTest extends BridgeTestBase {
    static class ReenteringManager extends NativeIoPipeManager {
        final IntConsumer onCandidate;

        ReenteringManager(IntConsumer onCandidate) {
            this.onCandidate = onCandidate;
        }

        @Override
        protected void AddCandidateIoPipe(int token) {
            super.AddCandidateIoPipe(token);
            onCandidate.accept(token);
        }
    }

    @Test
    void attachingFromInsideTheEnumeration() {
        FakeBackend.plug(1, 16, 8);
        FakeBackend.plug(2, 32, 8);
        List<NativeIoPipe> attached = new ArrayList<>();
        List<Integer> tokens = new ReenteringManager(token -> {
            NativeIoPipe pipe = new NativeIoPipe();
            pipe.attach(token);
            attached.add(pipe);
        }).getCandidateTokens();

        assertEquals(2, FakeBackend.attachedCount());
        assertEquals(16, attached.get(0).getInputPacketSize());
        assertEquals(32, attached.get(1).getInputPacketSize());
        assertEquals(tokens, manager.getCandidateTokens());
    }

    @Test
    void enumeratingAgainFromInsideTheEnumerationDeliversTheSameTokens() {
        FakeBackend.plug(1, 16, 8);
        FakeBackend.plug(2, 32, 8);
        List<List<Integer>> inner = new ArrayList<>();
        List<Integer> outer = new ReenteringManager(token -> {
            if (inner.isEmpty())
                inner.add(new NativeIoPipeManager().getCandidateTokens());
        }).getCandidateTokens();

        assertEquals(List.of(outer), inner);
        assertEquals(2, FakeBackend.livePipes());
    }

    @Test
    void detachingAndUnpluggingFromInsideTheEnumerationNeverLetsATokenNameASecondPipe() {
        FakeBackend.plug(1, 16, 8);
        FakeBackend.plug(2, 16, 8);
        NativeIoPipe first = new NativeIoPipe();
        first.attach(manager.getCandidateTokens().get(0));

        // On the first candidate: detach it, unplug the other device and
        // enumerate again while the outer enumeration still holds both pipes.
        List<Integer> outer = new ReenteringManager(token -> {
            if (first.isAttached()) {
                first.detach();
                FakeBackend.unplug(2);
                new NativeIoPipeManager().getCandidateTokens();
            }
        }).getCandidateTokens();
        assertEquals(2, outer.size());
        assertEquals(0, FakeBackend.livePipes());

        // New pipes (device 1 gets one again) may take the freed addresses; the
        // old tokens name none of them.
        FakeBackend.plug(3, 64, 8);
        List<Integer> fresh = manager.getCandidateTokens();
        assertEquals(2, fresh.size());
        for (int stale : outer) {
            assertFalse(fresh.contains(stale), "token " + stale + " reused");
            NativeIoPipe probe = new NativeIoPipe();
            probe.attach(stale);
            assertEquals(0, probe.getToken());
        }
        NativeIoPipe current = new NativeIoPipe();
        current.attach(fresh.get(1));
        assertTrue(current.isAttached());
        assertEquals(64, current.getInputPacketSize());
    }
}
