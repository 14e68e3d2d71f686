package bridgetest;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import io.NativeIoPipe;
import io.NativeIoPipeManager;
import java.util.HashSet;
import java.util.List;
import bridgetest.FakeBackend.EnumerationFailure;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.EnumSource;

class LifecycleTest extends BridgeTestBase {
    @Test
    void loadingTouchesNoDevice() {
        FakeBackend.plug(1, 16, 8);
        assertEquals(JNI_VERSION_1_2, FakeBackend.reload());
        assertEquals(List.of("destroy manager", "manager destroyed"), events());
        assertEquals(0, FakeBackend.livePipes());
    }

    @Test
    void unloadingDeletesTheManagerFirstThenTheAttachedPipes() {
        FakeBackend.plug(1, 16, 8);
        NativeIoPipe attached = attachNew(2, 16, 8);
        assertTrue(attached.isAttached());
        FakeBackend.clearEvents();

        FakeBackend.reload();

        assertEquals(List.of("destroy manager", "destroy pipe 1", "manager destroyed", "destroy pipe 2"),
                     events());
        assertEquals(0, FakeBackend.attachedCount());
    }

    @Test
    void noDeviceMeansNoCallback() {
        CountingManager counting = new CountingManager();
        assertEquals(List.of(), counting.getCandidateTokens());
        assertEquals(0, counting.calls);
        assertEquals(List.of("UpdateIoPipes"), events());
    }

    @Test
    void aKeptPipeKeepsItsTokenAndARecreatedOneGetsANewToken() {
        FakeBackend.plug(1, 16, 8);
        List<Integer> first = manager.getCandidateTokens();
        assertEquals(first, manager.getCandidateTokens());

        FakeBackend.unplug(1);
        assertEquals(List.of(), manager.getCandidateTokens());
        FakeBackend.plug(1, 16, 8);
        List<Integer> second = manager.getCandidateTokens();

        assertEquals(1, second.size());
        assertNotEquals(first.get(0), second.get(0));
        NativeIoPipe stale = new NativeIoPipe();
        stale.attach(first.get(0));
        assertEquals(0, stale.getToken());
    }

    @Test
    void tokensArePositiveAndDistinct() {
        for (int id = 1; id <= 5; ++id)
            FakeBackend.plug(id, 16, 8);
        List<Integer> tokens = manager.getCandidateTokens();
        assertEquals(5, new HashSet<>(tokens).size());
        tokens.forEach(token -> assertTrue(token > 0, "token " + token));
    }

    @Test
    void aCallerWithoutTheCallbackGetsTheJavaErrorAndNoEnumeration() {
        FakeBackend.plug(1, 16, 8);
        assertThrows(NoSuchMethodError.class, () -> FakeBackend.enumerateOn(new Object()));
        assertEquals(List.of(), events());
    }

    @Test
    void aThrowingCallbackEndsTheEnumerationAndItsExceptionReachesTheCaller() {
        FakeBackend.plug(1, 16, 8);
        FakeBackend.plug(2, 16, 8);
        ThrowingManager throwing = new ThrowingManager();
        IllegalStateException thrown =
            assertThrows(IllegalStateException.class, throwing::getCandidateTokens);
        assertEquals("refused", thrown.getMessage());
        assertEquals(1, throwing.calls);
    }

    @Test
    void anAllocationFailureInsideANativeBecomesOutOfMemoryError() {
        FakeBackend.failEnumerations(EnumerationFailure.REFRESH);
        assertThrows(OutOfMemoryError.class, manager::getCandidateTokens);
        FakeBackend.failEnumerations(EnumerationFailure.NONE);
        FakeBackend.plug(1, 16, 8);
        assertEquals(1, manager.getCandidateTokens().size());
    }

    /**
     * A device is unplugged and its pipe dropped; the pipe of the device
     * plugged next takes the dropped pipe's address (the double reuses it).
     * Whether the enumeration that drops the pipe succeeds or runs out of
     * memory, the dropped pipe's token must never name the new pipe.
     */
    @ParameterizedTest
    @EnumSource(EnumerationFailure.class)
    void aDroppedPipesTokenNeverNamesTheNextPipeWhateverTheEnumerationRanOutOf(EnumerationFailure failure) {
        FakeBackend.plug(1, 16, 8);
        int dropped = manager.getCandidateTokens().get(0);

        FakeBackend.unplug(1);
        FakeBackend.plug(2, 32, 8);
        FakeBackend.failEnumerations(failure);
        try {
            manager.getCandidateTokens();
        } catch (OutOfMemoryError expected) {
            // The enumeration ends either way; the tokens are what matters.
        }
        FakeBackend.failEnumerations(EnumerationFailure.NONE);
        FakeBackend.unplug(2);
        FakeBackend.plug(3, 64, 8);

        List<Integer> tokens = manager.getCandidateTokens();
        assertEquals(1, tokens.size());
        assertNotEquals(dropped, tokens.get(0));
        NativeIoPipe stale = new NativeIoPipe();
        stale.attach(dropped);
        assertEquals(0, stale.getToken());
        assertEquals(0, stale.getInputPacketSize());
        assertEquals(1, FakeBackend.livePipes());
    }

    static class CountingManager extends NativeIoPipeManager {
        int calls;

        @Override
        protected void AddCandidateIoPipe(int token) {
            ++calls;
            super.AddCandidateIoPipe(token);
        }
    }

    static class ThrowingManager extends CountingManager {
        @Override
        protected void AddCandidateIoPipe(int token) {
            super.AddCandidateIoPipe(token);
            throw new IllegalStateException("refused");
        }
    }
}
