package stack;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import io.NativeIoPipe;
import io.Packet;
import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.api.Test;
import sim.SimulatedUsb;
import testsupport.StreamReports;
import testsupport.SupportedDevices;

/** The continuous read through NativeIoPipe, started, polled and stopped on one thread. */
class ContinuousReadTest extends StackTest {
    @Test
    void streamDeliversEverySequenceNumberInOrder() {
        final int wanted = 5000;
        plugged(SimulatedUsb.plugStream(SupportedDevices.vendor(0), SupportedDevices.product(0), 250));
        NativeIoPipe pipe = onlyCandidate();
        assertTrue(pipe.startContinuousRead());
        assertFalse(pipe.startContinuousRead(), "already on");

        Packet packet = new Packet(pipe.getInputPacketSize());
        long expected = 0;
        for (int poll = 0; poll < 4 * wanted && expected < wanted; ++poll) {
            if (!pipe.continuousRead(packet)) continue;
            assertEquals(expected, StreamReports.numberOf(packet.GetRawData()));
            ++expected;
        }
        assertEquals(wanted, expected);
        assertTrue(pipe.stopContinuousRead());
        assertFalse(pipe.stopContinuousRead());
        assertFalse(pipe.continuousRead(packet));
        assertEquals(0, SimulatedUsb.sourcesOnRunLoops());
    }

    @Test
    void emptyPollWaitsTenMilliseconds() {
        plugged(SimulatedUsb.plugDevice(SupportedDevices.vendor(0), SupportedDevices.product(0), 1, 64,
                interfaceZero(64, 64), "silent", 0, 0));
        NativeIoPipe pipe = onlyCandidate();
        assertTrue(pipe.startContinuousRead());
        long start = SimulatedUsb.nowMicros();
        assertFalse(pipe.continuousRead(new Packet(64)));
        assertEquals(10_000, SimulatedUsb.nowMicros() - start);
        assertTrue(pipe.stopContinuousRead());
    }

    @Test
    void detachingWhileStreamingEndsTheStream() {
        plugged(SimulatedUsb.plugStream(SupportedDevices.vendor(0), SupportedDevices.product(0), 1000,
                SimulatedUsb.VENDOR));
        NativeIoPipe pipe = onlyCandidate();
        assertTrue(pipe.startContinuousRead());
        assertTrue(pipe.continuousRead(new Packet(64)));
        int mark = SimulatedUsb.mark();
        pipe.detach();
        // The read is aborted and the source taken off before the interface closes.
        List<String> calls = Arrays.asList(SimulatedUsb.recordSince(mark));
        int close = firstCallOf(calls, "USBInterfaceClose");
        assertTrue(close >= 0, "the pipe was destroyed");
        assertTrue(firstCallOf(calls, "AbortPipe") >= 0 && firstCallOf(calls, "AbortPipe") < close);
        assertTrue(firstCallOf(calls, "CFRunLoopRemoveSource") >= 0
                   && firstCallOf(calls, "CFRunLoopRemoveSource") < close);
        assertEquals(0, SimulatedUsb.sourcesOnRunLoops());
        assertEquals(0, SimulatedUsb.outstandingReads());
    }

    private static int firstCallOf(List<String> calls, String operation) {
        for (int i = 0; i < calls.size(); ++i) {
            if (calls.get(i).startsWith(operation + "(")) return i;
        }
        return -1;
    }
}
