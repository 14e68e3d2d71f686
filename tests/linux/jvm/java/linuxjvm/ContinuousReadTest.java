package linuxjvm;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import emulated.EmulatedUsb;
import io.NativeIoPipe;
import io.Packet;
import org.junit.jupiter.api.Test;
import testsupport.StreamReports;

/** The continuous read through the Java classes on emulated devices. */
class ContinuousReadTest extends LinuxStackTest {
    /** Takes up to {@code limit} packets, until a poll finds none; answers how many came, failing on a gap. */
    private static long takeInOrder(NativeIoPipe pipe, long first, long limit) {
        Packet packet = new Packet(pipe.getInputPacketSize());
        long next = first;
        while (next - first < limit && pipe.continuousRead(packet)) {
            assertEquals(next, StreamReports.numberOf(packet.GetRawData()), "the packets come in order, none lost");
            ++next;
        }
        return next - first;
    }

    @Test
    void streamedReportsArriveInOrderWithNothingLost() {
        int device = EmulatedUsb.plugDevice(VENDOR_A, PRODUCT_A, EmulatedUsb.HID, 64, 64, 64, "stream", 1000, 64);
        NativeIoPipe pipe = onlyCandidate();
        assertTrue(pipe.startContinuousRead());
        // 1000 reports a second without end: a poll waits 10 ms, longer than the gaps between them.
        assertEquals(300, takeInOrder(pipe, 0, 300));
        assertTrue(pipe.stopContinuousRead());
        assertFalse(pipe.stopContinuousRead());
        assertEquals(0, EmulatedUsb.droppedInputReports(device));
    }

    @Test
    void restartedStreamHandsOutNothingFromBeforeTheStop() {
        int device = EmulatedUsb.plugEcho64(VENDOR_A, PRODUCT_A, 0);
        NativeIoPipe pipe = onlyCandidate();
        assertTrue(pipe.startContinuousRead());
        for (int number = 0; number < 5; ++number) EmulatedUsb.sendInput(device, numbered(64, number));
        assertFalse(pipe.startContinuousRead());
        assertTrue(pipe.stopContinuousRead());
        assertTrue(pipe.startContinuousRead());
        EmulatedUsb.sendInput(device, numbered(64, 77));
        assertEquals(1, takeInOrder(pipe, 77, 10));
        assertTrue(pipe.stopContinuousRead());
    }

    @Test
    void unplugEndsTheStreamAfterWhatTheRingHeld() {
        int device = EmulatedUsb.plugEcho64(VENDOR_A, PRODUCT_A, 0);
        NativeIoPipe pipe = onlyCandidate();
        assertTrue(pipe.startContinuousRead());
        for (int number = 0; number < 3; ++number) EmulatedUsb.sendInput(device, numbered(64, number));
        Packet packet = new Packet(64);
        assertTrue(pipe.continuousRead(packet));
        EmulatedUsb.unplug(device);
        assertEquals(2, takeInOrder(pipe, 1, 10));
        assertTrue(pipe.stopContinuousRead());
        assertFalse(pipe.startContinuousRead());
    }
}
