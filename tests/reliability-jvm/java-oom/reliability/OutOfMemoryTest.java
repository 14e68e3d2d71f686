package reliability;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import io.NativeIoPipe;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;
import sim.SimulatedUsb;

/**
 * Every allocation the library makes in the session of {@link JvmSession}
 * failed in turn. Each must really fail, and reach Java as an
 * OutOfMemoryError or as a failure result, never as a crash or a wrong
 * answer; once the session's devices are gone the platform must have
 * everything back and the library must hold no more on its heap than after
 * a session without failure; and with memory back the same session works in
 * full.
 */
class OutOfMemoryTest extends RealLibraryTest {
    /** What the library holds on the heap, as the preloaded hook counts it. */
    private record Held(long blocks, long bytes) {
        static Held now() {
            return new Held(AllocationHook.heldBlocks(), AllocationHook.heldBytes());
        }
    }

    @Test
    void everyAllocationOfTheLibraryFailedInTurn() {
        AllocationHook.trackLibraryHeap();
        JvmSession session = new JvmSession(manager, true);
        // The bridge keeps what its first calls grew: counted after that, each
        // run makes the same allocations.
        JvmSession.Run warmUp = session.run();
        assertEquals(List.of(), warmUp.problems);
        AllocationHook.failNth(AllocationHook.COUNT_ONLY);
        JvmSession.Run counted = session.run();
        long allocations = AllocationHook.counted();
        AllocationHook.failNth(0);
        assertTrue(allocations > 0, "the hook saw no allocation of the library: is it preloaded?");
        assertEquals(List.of(), counted.problems);
        assertEquals(List.of(), counted.failedSteps);
        assertEquals("", SimulatedUsb.accountingReport());
        Held clean = Held.now();
        int device = plugEcho();
        assertEquals(1, manager.getCandidateTokens().size());
        assertTrue(Held.now().blocks() > clean.blocks(), "a cached pipe is on no heap: is the library's tracked?");
        SimulatedUsb.unplug(device);
        assertEquals(List.of(), manager.getCandidateTokens());
        assertEquals(clean, Held.now());

        int outOfMemory = 0;
        List<String> failures = new ArrayList<>();
        for (long n = 1; n <= allocations; ++n) {
            AllocationHook.failNth(n);
            JvmSession.Run run;
            long failed;
            try {
                run = session.run();
            } finally {
                failed = AllocationHook.failed();
                AllocationHook.failNth(0);
            }
            String what = "allocation " + n + " of " + allocations;
            if (failed != 1) {
                failures.add(what + " was never made");
            }
            if (!run.problems.isEmpty()) {
                failures.add(what + ": " + run.problems);
            }
            String accounting = SimulatedUsb.accountingReport();
            if (!accounting.isEmpty()) {
                failures.add(what + " left on the platform: " + accounting);
            }
            if (!Held.now().equals(clean)) {
                failures.add(what + ": the library holds " + Held.now() + " on its heap, " + clean
                        + " without failure");
            }
            JvmSession.Run again = session.run();
            if (!again.problems.isEmpty() || !again.failedSteps.isEmpty()) {
                failures.add("with memory back after " + what + ": " + again.problems + again.failedSteps);
            }
            outOfMemory += run.outOfMemory ? 1 : 0;
        }
        System.out.println("JVM allocation sweep: " + allocations + " allocations failed in turn, "
                + (allocations - failures.size()) + " survived, " + outOfMemory
                + " reached Java as OutOfMemoryError; between sessions the library holds " + clean.blocks()
                + " blocks, " + clean.bytes() + " bytes");
        assertEquals(List.of(), failures);
        assertTrue(outOfMemory > 0, "no allocation failure reached Java");
    }

    @Test
    void aDetachShortOfMemoryLeavesNoTokenForALaterPipe() {
        plugEcho();
        plugSetReport();
        List<Integer> first = manager.getCandidateTokens();
        assertEquals(2, first.size());
        NativeIoPipe detached = new NativeIoPipe();
        detached.attach(first.get(0));
        NativeIoPipe kept = new NativeIoPipe();
        kept.attach(first.get(1));
        int oldToken = detached.getToken();

        AllocationHook.failNth(1);
        try {
            detached.detach();
        } catch (OutOfMemoryError tolerated) {
            // Either way the pipe is gone and its token must name nothing.
        } finally {
            AllocationHook.failNth(0);
        }

        // The device is still plugged: the enumeration sets up a new pipe,
        // which may take the freed pipe's address but never its token.
        List<Integer> second = manager.getCandidateTokens();
        assertEquals(2, second.size());
        assertTrue(!second.contains(oldToken), "token " + oldToken + " names a new pipe");
        NativeIoPipe probe = new NativeIoPipe();
        probe.attach(oldToken);
        assertEquals(0, probe.getToken());
        detached.detach();
        kept.detach();
    }

    /**
     * The enumeration right after an unplug runs out of memory at each of its
     * allocations in turn. The device is plugged in again: its new pipe may
     * take the dead pipe's address, but never its token. A second device stays
     * plugged throughout, so that every enumeration has a pipe to list.
     */
    @Test
    void anEnumerationShortOfMemoryAfterAnUnplugNeverGivesTheDeadPipesTokenToANewPipe() {
        plugSetReport();
        long allocations = unplugAndEnumerate(AllocationHook.COUNT_ONLY).allocations();
        assertTrue(allocations > 0, "the enumeration made no allocation the hook saw");
        for (long n = 1; n <= allocations; ++n) {
            DeadPipe dead = unplugAndEnumerate(n);
            assertEquals(1, dead.failed(), "allocation " + n + " did not fail");
            int device = SimulatedUsb.plugEcho64(VENDOR_A, PRODUCT_A, 1000);
            List<Integer> tokens = manager.getCandidateTokens();
            assertEquals(2, tokens.size());
            assertFalse(tokens.contains(dead.token()),
                        "allocation " + n + " failed: a new pipe has the dead pipe's token " + dead.token());
            SimulatedUsb.unplug(device);
        }
    }

    /** The token of a pipe whose device went, and what the enumeration after it allocated and failed. */
    private record DeadPipe(int token, long allocations, long failed) {}

    /**
     * Plugs an echo device, enumerates, unplugs it and enumerates again with
     * the hook armed to fail its n-th allocation.
     */
    private DeadPipe unplugAndEnumerate(long failNth) {
        List<Integer> before = manager.getCandidateTokens();
        int device = SimulatedUsb.plugEcho64(VENDOR_A, PRODUCT_A, 1000);
        List<Integer> tokens = manager.getCandidateTokens();
        tokens.removeAll(before);
        assertEquals(1, tokens.size());
        SimulatedUsb.unplug(device);
        long allocations;
        long failed;
        AllocationHook.failNth(failNth);
        try {
            manager.getCandidateTokens();
        } catch (OutOfMemoryError tolerated) {
            // What matters is the tokens afterwards.
        } finally {
            allocations = AllocationHook.counted();
            failed = AllocationHook.failed();
            AllocationHook.failNth(0);
        }
        return new DeadPipe(tokens.get(0), allocations, failed);
    }
}
