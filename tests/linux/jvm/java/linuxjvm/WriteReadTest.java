package linuxjvm;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import emulated.EmulatedUsb;
import io.NativeIoPipe;
import io.Packet;
import java.util.Arrays;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;
import org.junit.jupiter.api.Test;

/** Write-read transactions through the Java classes on emulated devices, on the real clock. */
class WriteReadTest extends LinuxStackTest {
    @ParameterizedTest
    @ValueSource(ints = {1, 8})
    void interruptDeviceEchoesEveryPacket(int count) {
        int device = EmulatedUsb.plugEcho64(VENDOR_A, PRODUCT_A, 1000);
        NativeIoPipe pipe = onlyCandidate();
        assertEquals(64, pipe.getInputPacketSize());
        assertEquals(64, pipe.getOutputPacketSize());
        Packet[] write = packets(count, 64, 1);
        Packet[] read = packets(count, 64, 0);
        assertTrue(pipe.writeReadPackets(write, read, 0));
        for (int i = 0; i < count; ++i) {
            assertArrayEquals(write[i].GetRawData(), read[i].GetRawData(), "packet " + i);
            assertArrayEquals(write[i].GetRawData(), EmulatedUsb.outputReceived(device, i));
        }
    }

    @Test
    void setReportDeviceTakesEightByteReportsAndAnswersSixteen() {
        int device = EmulatedUsb.plugSetReport8(VENDOR_B, PRODUCT_B, 1000);
        NativeIoPipe pipe = onlyCandidate();
        assertEquals(16, pipe.getInputPacketSize());
        assertEquals(8, pipe.getOutputPacketSize());
        Packet[] write = packets(2, 8, 0x40);
        Packet[] read = packets(2, 16, 0);
        assertTrue(pipe.writeReadPackets(write, read, 0));
        assertEquals(2, EmulatedUsb.outputsReceived(device));
        assertArrayEquals(Arrays.copyOf(write[1].GetRawData(), 16), read[1].GetRawData());
    }

    @Test
    void silentDeviceFailsAtTheOverrideAndLeavesTheReadPacketsAlone() {
        EmulatedUsb.plugEcho64(VENDOR_A, PRODUCT_A, 0);
        NativeIoPipe pipe = onlyCandidate();
        Packet[] read = {new Packet(new byte[64])};
        Arrays.fill(read[0].GetRawData(), (byte) 0xAA);
        long start = System.nanoTime();
        assertFalse(pipe.writeReadPackets(new Packet[0], read, 50));
        long elapsedMillis = (System.nanoTime() - start) / 1_000_000;
        // Never before the limit; after it the cancel, and on a real clock a
        // loaded machine's delays: the upper bound only catches a hang.
        assertTrue(elapsedMillis >= 50 && elapsedMillis < 50 + 100 + REAL_CLOCK_TOLERANCE_MILLIS,
                elapsedMillis + " ms");
        byte[] untouched = new byte[64];
        Arrays.fill(untouched, (byte) 0xAA);
        assertArrayEquals(untouched, read[0].GetRawData());
    }

    @Test
    void refusedOutputFailsTheTransactionAndTheNextOneWorks() {
        int device = EmulatedUsb.plugEcho64(VENDOR_A, PRODUCT_A, 0);
        NativeIoPipe pipe = onlyCandidate();
        EmulatedUsb.failOutput(device, 1);
        assertFalse(pipe.writeReadPackets(packets(1, 64, 1), packets(1, 64, 0), 0));
        assertEquals(0, EmulatedUsb.outputsReceived(device));
        Packet[] read = packets(1, 64, 0);
        assertTrue(pipe.writeReadPackets(packets(1, 64, 9), read, 0));
        assertArrayEquals(packets(1, 64, 9)[0].GetRawData(), read[0].GetRawData());
    }

    @Test
    void unplugWhileWaitingEndsTheTransaction() {
        int device = EmulatedUsb.plugEcho64(VENDOR_A, PRODUCT_A, 0);
        NativeIoPipe pipe = onlyCandidate();
        // Timed from before the unplug is set: it is due 20 ms after that.
        long start = System.nanoTime();
        EmulatedUsb.unplugAfterMicros(device, 20_000);
        assertFalse(pipe.writeReadPackets(new Packet[0], packets(1, 64, 0), 2000));
        long elapsedMillis = (System.nanoTime() - start) / 1_000_000;
        assertTrue(elapsedMillis >= 20 && elapsedMillis < 20 + 100 + REAL_CLOCK_TOLERANCE_MILLIS,
                elapsedMillis + " ms");
    }
}
