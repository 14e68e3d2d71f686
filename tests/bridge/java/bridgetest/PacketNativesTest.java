package bridgetest;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import io.NativeIoPipe;
import io.Packet;
import java.util.Arrays;
import java.util.List;
import java.util.function.Predicate;
import java.util.function.Supplier;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;

class PacketNativesTest extends BridgeTestBase {
    static final int IN = 16;
    static final int OUT = 8;

    /** A packet that counts how often the bridge asks for its bytes. */
    static class CountingPacket {
        final byte[] data;
        int calls;

        CountingPacket(int size) {
            data = new byte[size];
        }

        public byte[] GetRawData() {
            ++calls;
            return data;
        }
    }

    /** An unrelated class that is a packet too. */
    static class OtherPacket {
        final byte[] data = new byte[IN];

        public byte[] GetRawData() {
            return data;
        }
    }

    static class NullPacket {
        public byte[] GetRawData() {
            return null;
        }
    }

    static class ThrowingPacket {
        public byte[] GetRawData() {
            throw new UnsupportedOperationException("no data");
        }
    }

    /** Packet i is filled with i + 1 and carries i in its first four bytes. */
    static Packet[] packets(int count, int size) {
        Packet[] packets = new Packet[count];
        for (int index = 0; index < count; ++index) {
            byte[] bytes = new byte[size];
            Arrays.fill(bytes, (byte) (index + 1));
            stampIndex(bytes, index);
            packets[index] = new Packet(bytes);
        }
        return packets;
    }

    /** What the pipe double writes into read packet i by default. */
    static byte[] reply(int index) {
        byte[] bytes = new byte[IN];
        Arrays.fill(bytes, (byte) (0x40 + index));
        stampIndex(bytes, index);
        return bytes;
    }

    static void stampIndex(byte[] bytes, int index) {
        for (int b = 0; b < 4 && b < bytes.length; ++b)
            bytes[b] = (byte) (index >>> (8 * b));
    }

    boolean transactionReachedThePipe() {
        return events().stream().anyMatch(event -> event.startsWith("WriteReadMultiplePackets"));
    }

    @Test
    void anUnattachedObjectAnswersNothingAndTouchesNoPacket() {
        attachNew(1, IN, OUT);
        NativeIoPipe unattached = new NativeIoPipe();
        CountingPacket packet = new CountingPacket(IN);
        Object[] list = {packet};
        assertEquals(0, unattached.getInputPacketSize());
        assertEquals(0, unattached.getOutputPacketSize());
        assertFalse(unattached.writeReadPackets(list, list, 0));
        assertFalse(unattached.startContinuousRead());
        assertFalse(unattached.stopContinuousRead());
        assertFalse(unattached.continuousRead(packet));
        assertEquals(0, packet.calls);
        assertFalse(transactionReachedThePipe());
    }

    @Test
    void aTransactionWritesInOrderAndFillsEveryReadPacketInPlace() {
        NativeIoPipe pipe = attachNew(1, IN, OUT);
        assertEquals(IN, pipe.getInputPacketSize());
        assertEquals(OUT, pipe.getOutputPacketSize());
        Packet[] write = packets(2, OUT);
        Packet[] read = packets(3, IN);

        assertTrue(pipe.writeReadPackets(write, read, 500));

        byte[][] written = FakeBackend.lastWrites(1);
        assertEquals(2, written.length);
        for (int index = 0; index < 2; ++index)
            assertArrayEquals(write[index].GetRawData(), written[index]);
        for (int index = 0; index < 3; ++index)
            assertArrayEquals(reply(index), read[index].GetRawData(), "read packet " + index);
        assertEquals(500, FakeBackend.lastTimeout(1));
    }

    /**
     * Around the JVM's limits on local references: 32 before a native asks for
     * more, and at most 65,536 granted at once; and around the bridge's own
     * switch from local to global references after 4096 packets. Every packet
     * holds a reference to its array for the whole call; -Xcheck:jni reports
     * any count beyond what the bridge reserved.
     */
    @ParameterizedTest(name = "{0} write and {1} read packets")
    @CsvSource({"16, 16", "200, 200", "1000, 1000", "2048, 2048", "2048, 2049", "70000, 0", "0, 70000",
                "70000, 70000"})
    void aTransactionOfAnySizeReachesThePipeWholeAndInOrder(int writes, int reads) {
        NativeIoPipe pipe = attachNew(1, IN, OUT);
        Packet[] write = packets(writes, OUT);
        Packet[] read = packets(reads, IN);

        assertTrue(pipe.writeReadPackets(write, read, 0));

        byte[][] written = FakeBackend.lastWrites(1);
        assertEquals(writes, written.length);
        for (int index = 0; index < writes; ++index)
            assertArrayEquals(write[index].GetRawData(), written[index], "write packet " + index);
        for (int index = 0; index < reads; ++index)
            assertArrayEquals(reply(index), read[index].GetRawData(), "read packet " + index);
    }

    static Stream<Arguments> repeatedCalls() {
        Packet[] write = packets(8, OUT);
        Packet[] read = packets(8, IN);
        Packet[] manyWrite = packets(2500, OUT);
        Packet[] manyRead = packets(2500, IN);
        Packet one = new Packet(IN);
        Predicate<NativeIoPipe> writeRead = pipe -> pipe.writeReadPackets(write, read, 0);
        Predicate<NativeIoPipe> manyWriteRead = pipe -> pipe.writeReadPackets(manyWrite, manyRead, 0);
        Predicate<NativeIoPipe> continuousRead = pipe -> pipe.continuousRead(one);
        return Stream.of(Arguments.of("write-read of 8 + 8 packets", 2000, writeRead),
                         Arguments.of("write-read of 2500 + 2500 packets", 40, manyWriteRead),
                         Arguments.of("continuous read", 2000, continuousRead));
    }

    /**
     * Pinning an array gives the JVM's copy of it (HotSpot always copies, and
     * -Xcheck:jni copies once more); only a release with mode 0 both writes it
     * back and frees it. A copy left behind per call, or a global reference
     * never deleted, shows as thousands of blocks the JVM still holds.
     */
    @ParameterizedTest(name = "{0}")
    @MethodSource("repeatedCalls")
    void repeatedCallsLeaveNothingBehindInTheJvm(String name, int calls, Predicate<NativeIoPipe> call) {
        NativeIoPipe pipe = attachNew(1, IN, OUT);
        assertTrue(pipe.startContinuousRead());
        for (int i = 0; i < calls / 10; ++i)
            assertTrue(call.test(pipe));

        long before = JvmNativeMemory.internalBlocks();
        for (int i = 0; i < calls; ++i)
            assertTrue(call.test(pipe));
        long grown = JvmNativeMemory.internalBlocks() - before;

        assertTrue(grown < 200, grown + " more blocks after " + calls + " calls");
        assertTrue(pipe.stopContinuousRead());
    }

    @Test
    void aPacketUsedForBothWriteAndReadEndsWithTheReply() {
        NativeIoPipe pipe = attachNew(1, IN, IN);
        Packet[] both = packets(1, IN);
        assertTrue(pipe.writeReadPackets(both, both, 0));
        assertArrayEquals(reply(0), both[0].GetRawData());
    }

    @Test
    void emptyListsStillAskThePipe() {
        NativeIoPipe pipe = attachNew(1, IN, OUT);
        assertTrue(pipe.writeReadPackets(new Object[0], new Object[0], 0));
        assertEquals(List.of("WriteReadMultiplePackets 1 0/0"),
                     events().subList(events().size() - 1, events().size()));
        assertTrue(pipe.writeReadPackets(packets(1, OUT), new Object[0], 0));
    }

    @Test
    void successWithFewerPacketsIsFailureAndWhatThePipeLeftReachesJava() {
        NativeIoPipe pipe = attachNew(1, IN, OUT);
        Packet[] read = packets(3, IN);
        FakeBackend.setAnswer(1, true, 2, (byte) 0x10);
        assertFalse(pipe.writeReadPackets(packets(1, OUT), read, 0));
        FakeBackend.setAnswer(1, false, 0, (byte) 0x20);
        assertFalse(pipe.writeReadPackets(packets(1, OUT), read, 0));
        assertEquals(0x22, read[2].GetRawData()[IN - 1]);
    }

    @Test
    void packetsOfUnrelatedClassesInOneArrayEachUseTheirOwnMethod() {
        NativeIoPipe pipe = attachNew(1, IN, OUT);
        OtherPacket other = new OtherPacket();
        Object[] read = {new CountingPacket(IN), other};
        assertTrue(pipe.writeReadPackets(new Object[0], read, 0));
        assertArrayEquals(reply(1), other.data);
    }

    static Stream<Arguments> badInput() {
        Supplier<Object[]> okWrite = () -> packets(1, OUT);
        Supplier<Object[]> okRead = () -> packets(2, IN);
        return Stream.of(
            Arguments.of("null write array", null, okRead.get()),
            Arguments.of("null read array", okWrite.get(), null),
            Arguments.of("null write element", new Object[] {null}, okRead.get()),
            Arguments.of("null read element", okWrite.get(), new Object[] {new Packet(IN), null}),
            Arguments.of("class without GetRawData", okWrite.get(), new Object[] {"not a packet"}),
            Arguments.of("GetRawData answers null", new Object[] {new NullPacket()}, okRead.get()),
            Arguments.of("write array one byte short", packets(1, OUT - 1), okRead.get()),
            Arguments.of("read array one byte short", okWrite.get(), packets(1, IN - 1)),
            Arguments.of("second read element of another class, too short", okWrite.get(),
                         new Object[] {new Packet(IN), new CountingPacket(IN - 1)}),
            Arguments.of("null read element after 5000 others", okWrite.get(),
                         Arrays.copyOf(packets(5000, IN), 5001)));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("badInput")
    void badInputAnswersFalseBeforeAnyTraffic(String name, Object[] write, Object[] read) {
        NativeIoPipe pipe = attachNew(1, IN, OUT);
        assertFalse(pipe.writeReadPackets(write, read, 0));
        assertFalse(transactionReachedThePipe());
        // Nothing stays pinned: the next transaction works.
        assertTrue(pipe.writeReadPackets(packets(1, OUT), packets(1, IN), 0));
    }

    /** A packet whose GetRawData runs a transaction of its own first. */
    static class ReenteringPacket {
        final byte[] data = new byte[IN];
        final Runnable onCall;

        ReenteringPacket(Runnable onCall) {
            this.onCall = onCall;
        }

        public byte[] GetRawData() {
            onCall.run();
            return data;
        }
    }

    @Test
    void aTransactionRunFromInsideGetRawDataLeavesTheOuterTransactionsPacketsAlone() {
        NativeIoPipe outer = attachNew(1, IN, OUT);
        NativeIoPipe inner = attachNew(2, IN, OUT);
        Packet[] innerWrite = packets(3, OUT);
        Packet[] innerRead = packets(3, IN);
        ReenteringPacket reentering =
            new ReenteringPacket(() -> assertTrue(inner.writeReadPackets(innerWrite, innerRead, 0)));
        Packet[] outerWrite = packets(2, OUT);
        Object[] outerRead = {new Packet(IN), reentering, new Packet(IN)};

        assertTrue(outer.writeReadPackets(outerWrite, outerRead, 0));

        byte[][] outerWritten = FakeBackend.lastWrites(1);
        assertEquals(2, outerWritten.length);
        for (int index = 0; index < 2; ++index)
            assertArrayEquals(outerWrite[index].GetRawData(), outerWritten[index], "outer write " + index);
        assertEquals(3, FakeBackend.lastWrites(2).length);
        assertArrayEquals(reply(0), ((Packet) outerRead[0]).GetRawData());
        assertArrayEquals(reply(1), reentering.data);
        assertArrayEquals(reply(2), ((Packet) outerRead[2]).GetRawData());
        for (int index = 0; index < 3; ++index)
            assertArrayEquals(reply(index), innerRead[index].GetRawData(), "inner read " + index);
    }

    @Test
    void aThrowingGetRawDataStopsTheNativeAndItsExceptionReachesTheCaller() {
        NativeIoPipe pipe = attachNew(1, IN, OUT);
        Object[] read = {new Packet(IN), new ThrowingPacket(), new Packet(IN)};
        assertThrows(UnsupportedOperationException.class,
                     () -> pipe.writeReadPackets(packets(1, OUT), read, 0));
        assertFalse(transactionReachedThePipe());
    }

    @Test
    void aReadTotalBeyondTheLargestBufferIsRefusedBeforeAnyPacketIsTouched() {
        int hugeInput = 1 << 24;
        NativeIoPipe pipe = attachNew(1, hugeInput, OUT);
        CountingPacket small = new CountingPacket(OUT);
        Object[] read = new Object[(Integer.MAX_VALUE / hugeInput) + 1];
        Arrays.fill(read, small);
        assertFalse(pipe.writeReadPackets(new Object[] {small}, read, 0));
        assertEquals(0, small.calls);
        assertFalse(transactionReachedThePipe());
    }

    @Test
    void continuousReadFillsThePacketInPlaceOnlyWhileStreaming() {
        NativeIoPipe pipe = attachNew(1, IN, OUT);
        Packet packet = new Packet(IN);
        byte[] before = packet.GetRawData().clone();
        assertFalse(pipe.continuousRead(packet));
        assertArrayEquals(before, packet.GetRawData());

        assertTrue(pipe.startContinuousRead());
        assertFalse(pipe.startContinuousRead());
        for (int expected = 0; expected < 3; ++expected) {
            assertTrue(pipe.continuousRead(packet));
            assertEquals(expected, packet.GetRawData()[IN - 1]);
        }
        assertFalse(pipe.continuousRead(null));
        assertFalse(pipe.continuousRead(new Packet(IN - 1)));
        assertFalse(pipe.continuousRead(new NullPacket()));
        assertFalse(pipe.continuousRead("not a packet"));
        assertThrows(UnsupportedOperationException.class, () -> pipe.continuousRead(new ThrowingPacket()));
        // None of the refused calls took a packet from the stream.
        assertTrue(pipe.continuousRead(packet));
        assertEquals(3, packet.GetRawData()[0]);

        assertTrue(pipe.stopContinuousRead());
        assertFalse(pipe.stopContinuousRead());
    }
}
