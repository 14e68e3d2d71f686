package kerneljvm;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import gadget.KernelGadgets;
import io.NativeIoPipe;
import io.Packet;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;
import testsupport.StreamReports;

/** Candidates, write-read transactions, streams and unplugging through the Java classes on the real kernel. */
class PipesTest extends KernelStackTest {
    @Test
    void attachedPipeHoldsTheInterfaceAndDetachGivesItBackToUsbhid() {
        int device = KernelGadgets.plugEcho64(VENDOR_A, PRODUCT_A, 0);
        assertEquals("usbhid", KernelGadgets.kernelDriver(device, 0));
        NativeIoPipe pipe = onlyCandidate();
        assertEquals("usbfs", KernelGadgets.kernelDriver(device, 0));
        pipe.detach();
        assertEquals("usbhid", KernelGadgets.kernelDriver(device, 0));
    }

    @ParameterizedTest
    @ValueSource(ints = {1, 8})
    void interruptDeviceEchoesEveryPacket(int count) {
        int device = KernelGadgets.plugEcho64(VENDOR_A, PRODUCT_A, 1000);
        NativeIoPipe pipe = onlyCandidate();
        assertEquals(64, pipe.getInputPacketSize());
        assertEquals(64, pipe.getOutputPacketSize());
        Packet[] write = packets(count, 64, 1);
        Packet[] read = packets(count, 64, 0);
        assertTrue(pipe.writeReadPackets(write, read, LIMIT_MILLIS));
        for (int i = 0; i < count; ++i) assertArrayEquals(write[i].GetRawData(), read[i].GetRawData(), "packet " + i);
        assertEquals(count, KernelGadgets.outputsReceived(device));
    }

    @Test
    void setReportDeviceEchoesOverTheControlPipe() {
        int device = KernelGadgets.plugSetReport8(VENDOR_B, PRODUCT_B, 1000);
        NativeIoPipe pipe = onlyCandidate();
        // dummy_hcd's control pipe has 64 bytes: so have the reports both ways.
        assertEquals(64, pipe.getOutputPacketSize());
        Packet[] write = packets(2, 64, 0x40);
        Packet[] read = packets(2, 64, 0);
        assertTrue(pipe.writeReadPackets(write, read, LIMIT_MILLIS));
        assertEquals(2, KernelGadgets.outputsReceived(device));
        assertArrayEquals(write[1].GetRawData(), read[1].GetRawData());
    }

    @Test
    void streamedReportsArriveInOrderWithNothingLost() {
        KernelGadgets.plugStream(VENDOR_A, PRODUCT_A, 5000);
        NativeIoPipe pipe = onlyCandidate();
        assertTrue(pipe.startContinuousRead());
        Packet packet = new Packet(64);
        long start = System.nanoTime();
        for (long next = 0; next < 100; ) {
            if (pipe.continuousRead(packet)) {
                assertEquals(next, StreamReports.numberOf(packet.GetRawData()), "the packets come in order, none lost");
                ++next;
            } else {
                assertTrue(System.nanoTime() - start < LIMIT_MILLIS * 1_000_000L, "the stream stopped at " + next);
            }
        }
        assertTrue(pipe.stopContinuousRead());
        assertFalse(pipe.stopContinuousRead());
    }

    @Test
    void unpluggedDeviceFailsTransactionsAndLeavesTheCandidates() {
        int device = KernelGadgets.plugEcho64(VENDOR_A, PRODUCT_A, 0);
        NativeIoPipe pipe = onlyCandidate();
        assertTrue(pipe.writeReadPackets(packets(1, 64, 1), packets(1, 64, 0), LIMIT_MILLIS));
        KernelGadgets.unplug(device);
        long start = System.nanoTime();
        assertFalse(pipe.writeReadPackets(packets(1, 64, 1), packets(1, 64, 0), LIMIT_MILLIS));
        assertTrue(System.nanoTime() - start < LIMIT_MILLIS * 1_000_000L / 2, "the call waited for its limit");
        assertEquals(List.of(), manager.getCandidateTokens());
    }
}
