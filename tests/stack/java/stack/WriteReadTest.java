package stack;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import io.NativeIoPipe;
import io.Packet;
import java.util.Arrays;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;
import sim.SimulatedUsb;
import testsupport.SupportedDevices;

/** Write-read transactions through NativeIoPipe.writeReadPackets. */
class WriteReadTest extends StackTest {
    private static byte[] report(int size, int first) {
        byte[] bytes = new byte[size];
        for (int i = 0; i < size; ++i) bytes[i] = (byte) (first + i);
        return bytes;
    }

    /** Report number n of a transaction: n in its first four bytes, little-endian. */
    private static byte[] numbered(int size, int n) {
        byte[] bytes = report(size, 17 * n);
        for (int i = 0; i < 4; ++i) bytes[i] = (byte) (n >>> (8 * i));
        return bytes;
    }

    /**
     * Up to the JVM's limits on local references and beyond: the bridge holds
     * one per packet for the whole call, a native has 32 until it asks for
     * more, and the JVM grants at most 65,536 at once.
     */
    @ParameterizedTest
    @ValueSource(ints = {1, 3, 10, 16, 200, 70_000})
    void eachReadPacketHoldsItsReportInArrayOrder(int count) {
        // Every echo comes at once, more than a HID device's queue holds: a
        // vendor-specific interface's read takes them all.
        plugged(SimulatedUsb.plugEcho64(SupportedDevices.vendor(0), SupportedDevices.product(0), 2000,
                SimulatedUsb.VENDOR));
        NativeIoPipe pipe = onlyCandidate();
        Packet[] write = new Packet[count];
        Packet[] read = new Packet[count];
        for (int i = 0; i < count; ++i) {
            write[i] = new Packet(numbered(64, i));
            read[i] = new Packet(64);
        }
        long start = SimulatedUsb.nowMicros();
        assertTrue(pipe.writeReadPackets(write, read, 0));
        assertEquals(2000, SimulatedUsb.nowMicros() - start, "the last echo ends the wait");
        for (int i = 0; i < count; ++i) assertArrayEquals(write[i].GetRawData(), read[i].GetRawData(), "packet " + i);
    }

    @Test
    void setReportDeviceAnswersInSixteenByteReports() {
        plugged(SimulatedUsb.plugSetReport8(SupportedDevices.vendor(1), SupportedDevices.product(1), 1000,
                SimulatedUsb.VENDOR));
        NativeIoPipe pipe = onlyCandidate();
        Packet written = new Packet(report(8, 1));
        Packet answer = new Packet(16);
        int mark = SimulatedUsb.mark();
        assertTrue(pipe.writeReadPackets(new Object[] {written}, new Object[] {answer}, 0));
        assertArrayEquals(Arrays.copyOf(written.GetRawData(), 16), answer.GetRawData());
        assertEquals(1, SimulatedUsb.countCalls("DeviceRequestTO", mark));
        assertEquals(0, SimulatedUsb.countCalls("WritePipe", mark));
    }

    @Test
    void silentDeviceFailsAtTheOverrideAndLeavesThePacketAlone() {
        plugged(SimulatedUsb.plugDevice(SupportedDevices.vendor(0), SupportedDevices.product(0), 1, 64,
                interfaceZero(64, 64), "silent", 0, 0));
        NativeIoPipe pipe = onlyCandidate();
        byte[] before = report(64, 99);
        Packet read = new Packet(before);
        long start = SimulatedUsb.nowMicros();
        assertFalse(pipe.writeReadPackets(new Object[] {new Packet(64)}, new Object[] {read}, 500));
        assertEquals(500_000, SimulatedUsb.nowMicros() - start, "0.5 s; the aborted read is back at once");
        assertArrayEquals(before, read.GetRawData());
        assertEquals(0, SimulatedUsb.sourcesOnRunLoops());
        assertEquals(0, SimulatedUsb.outstandingReads());
    }

    /** 70,000 reports of 64 bytes: a burst of 4.48 MB. */
    @ParameterizedTest
    @ValueSource(ints = {2, 70_000})
    void writesAloneNeedNoReply(int count) {
        plugged(SimulatedUsb.plugDevice(SupportedDevices.vendor(0), SupportedDevices.product(0),
                SimulatedUsb.VENDOR, 1, 64, interfaceZero(64, 64), "silent", 0, 0));
        NativeIoPipe pipe = onlyCandidate();
        Packet[] write = new Packet[count];
        for (int i = 0; i < count; ++i) write[i] = new Packet(numbered(64, i));
        int mark = SimulatedUsb.mark();
        assertTrue(pipe.writeReadPackets(write, new Object[0], 0));
        assertEquals(count, SimulatedUsb.countCalls("WritePipe", mark));
        assertEquals(0, SimulatedUsb.countCalls("ReadPipeAsync", mark));
    }
}
