package reliability;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import io.NativeIoPipe;
import io.Packet;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.api.Test;
import sim.SimulatedUsb;

/**
 * Every allocation the library makes in a session of natives failed in turn:
 * it reaches Java as an OutOfMemoryError or as a failure result, never as a
 * crash, and once memory is back the same session works in full.
 */
class OutOfMemoryTest extends RealLibraryTest {
    /** One session of natives; the attached pipes are left to the caller to detach. */
    private void session(List<NativeIoPipe> pipes) {
        for (int token : manager.getCandidateTokens()) {
            NativeIoPipe pipe = new NativeIoPipe();
            pipes.add(pipe);
            pipe.attach(token);
            int size = pipe.getInputPacketSize();
            if (size == 0) {
                continue;
            }
            Packet[] write = {numbered(pipe.getOutputPacketSize(), 1), numbered(pipe.getOutputPacketSize(), 9)};
            Packet[] read = {new Packet(size), new Packet(size)};
            pipe.writeReadPackets(write, read, 0);
            if (size == 64 && pipe.startContinuousRead()) {
                pipe.continuousRead(new Packet(64));
                pipe.stopContinuousRead();
            }
        }
        for (NativeIoPipe pipe : pipes) {
            pipe.detach();
        }
        pipes.clear();
    }

    private static void detachAll(List<NativeIoPipe> pipes) {
        for (NativeIoPipe pipe : pipes) {
            pipe.detach();
        }
        pipes.clear();
    }

    @Test
    void everyAllocationOfTheLibraryFailedInTurn() {
        plugEcho();
        plugSetReport();
        List<NativeIoPipe> pipes = new ArrayList<>();
        AllocationHook.failNth(AllocationHook.COUNT_ONLY);
        session(pipes);
        long allocations = AllocationHook.counted();
        AllocationHook.failNth(0);
        assertTrue(allocations > 0, "the hook saw no allocation of the library: is it preloaded?");

        int outOfMemory = 0;
        for (long n = 1; n <= allocations; ++n) {
            AllocationHook.failNth(n);
            try {
                session(pipes);
            } catch (OutOfMemoryError expected) {
                ++outOfMemory;
            } finally {
                AllocationHook.failNth(0);
            }
            detachAll(pipes);
            expectAWorkingSession();
        }
        System.out.println("JVM allocation sweep: " + allocations + " allocations failed in turn, "
                + outOfMemory + " reached Java as OutOfMemoryError");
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

    /** With memory back, both pipes are found and echo exactly. */
    private void expectAWorkingSession() {
        List<Integer> tokens = manager.getCandidateTokens();
        assertEquals(2, tokens.size());
        for (int token : tokens) {
            NativeIoPipe pipe = attach(token);
            Packet out = numbered(pipe.getOutputPacketSize(), 3);
            Packet in = new Packet(pipe.getInputPacketSize());
            assertTrue(pipe.writeReadPackets(new Object[] {out}, new Object[] {in}, 0));
            byte[] expected = Arrays.copyOf(out.GetRawData(), in.size());
            assertArrayEquals(expected, in.GetRawData());
            pipe.detach();
        }
    }
}
