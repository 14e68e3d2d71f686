package bridgetest;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import io.NativeIoPipe;
import java.util.List;
import org.junit.jupiter.api.Test;

class AttachmentTest extends BridgeTestBase {
    @Test
    void tokensThatNameNoPipeChangeNothing() {
        NativeIoPipe attached = attachNew(1, 16, 8);
        int token = attached.getToken();
        for (int unknown : new int[] {0, -1, token + 1, Integer.MAX_VALUE, Integer.MIN_VALUE}) {
            attached.attach(unknown);
            assertEquals(token, attached.getToken(), "attach(" + unknown + ")");
            NativeIoPipe fresh = new NativeIoPipe();
            fresh.attach(unknown);
            assertEquals(0, fresh.getToken(), "attach(" + unknown + ")");
        }
        assertEquals(1, FakeBackend.attachedCount());
    }

    @Test
    void attachingTwiceKeepsOneEntry() {
        NativeIoPipe pipe = attachNew(1, 16, 8);
        pipe.attach(pipe.getToken());
        new NativeIoPipe().attach(pipe.getToken());
        assertEquals(1, FakeBackend.attachedCount());
    }

    @Test
    void reattachingOverwritesTheTokenAndKeepsTheFirstEntry() {
        FakeBackend.plug(1, 16, 8);
        FakeBackend.plug(2, 32, 8);
        List<Integer> tokens = manager.getCandidateTokens();
        NativeIoPipe pipe = new NativeIoPipe();
        pipe.attach(tokens.get(0));
        pipe.attach(tokens.get(1));
        assertEquals(tokens.get(1), pipe.getToken());
        assertEquals(32, pipe.getInputPacketSize());
        assertEquals(2, FakeBackend.attachedCount());
    }

    @Test
    void twoObjectsOnOneTokenTheFirstDetachRemovesThePipe() {
        NativeIoPipe first = attachNew(1, 16, 8);
        NativeIoPipe second = new NativeIoPipe();
        second.attach(first.getToken());
        FakeBackend.clearEvents();

        first.detach();
        assertEquals(List.of("RemoveIoPipe", "destroy pipe 1"), events());
        assertEquals(0, first.getToken());
        assertEquals(0, FakeBackend.attachedCount());
        assertEquals(0, second.getInputPacketSize());
        assertFalse(second.startContinuousRead());
        FakeBackend.clearEvents();

        second.detach();
        assertEquals(0, second.getToken());
        assertEquals(List.of("RemoveIoPipe null"), events());
    }

    @Test
    void detachingAnUnattachedObjectMakesNoManagerCall() {
        attachNew(1, 16, 8);
        FakeBackend.clearEvents();
        new NativeIoPipe().detach();
        assertEquals(List.of(), events());
        assertEquals(1, FakeBackend.attachedCount());
    }

    @Test
    void aPipeDroppedByEnumerationIsNoLongerFoundButLivesUntilDetached() {
        NativeIoPipe pipe = attachNew(1, 16, 8);
        FakeBackend.unplug(1);
        assertEquals(List.of(), manager.getCandidateTokens());
        assertEquals(0, pipe.getInputPacketSize());
        assertEquals(1, FakeBackend.livePipes());
        pipe.detach();
        assertEquals(0, FakeBackend.livePipes());
    }

    @Test
    void aStaleTokenNeverNamesALaterPipe() {
        NativeIoPipe pipe = attachNew(1, 16, 8);
        int stale = pipe.getToken();
        pipe.detach();
        FakeBackend.plug(2, 64, 64);
        List<Integer> tokens = manager.getCandidateTokens();
        assertEquals(2, tokens.size());
        assertFalse(tokens.contains(stale));
        NativeIoPipe other = new NativeIoPipe();
        other.attach(stale);
        assertEquals(0, other.getToken());
    }

    @Test
    void aClassWithoutTheTokenFieldGetsTheJavaErrorAndNothingChanges() {
        FakeBackend.plug(1, 16, 8);
        NativeIoPipe pipe = attachNew(2, 16, 8);
        int unattached = manager.getCandidateTokens().get(0);
        Object stranger = new Object();
        assertThrows(NoSuchFieldError.class, () -> FakeBackend.attachOn(stranger, unattached));
        assertThrows(NoSuchFieldError.class, () -> FakeBackend.detachOn(stranger));
        assertThrows(NoSuchFieldError.class, () -> FakeBackend.inputSizeOn(stranger));
        assertEquals(1, FakeBackend.attachedCount());
        assertEquals(16, pipe.getInputPacketSize());
        assertNotEquals(0, pipe.getToken());
    }
}
