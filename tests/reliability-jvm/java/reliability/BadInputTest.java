package reliability;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import io.NativeIoPipe;
import io.Packet;
import java.util.List;
import java.util.function.Supplier;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;
import reliability.BadPackets.NoRawData;
import reliability.BadPackets.NullRawData;
import reliability.BadPackets.ThrowingRawData;
import reliability.BadPackets.WrongRawData;
import sim.SimulatedUsb;

/**
 * Bad input from Java against the real library: every native answers false
 * (0 for sizes) before any USB traffic, releases what it pinned (-Xcheck:jni
 * reports any array left pinned) and leaves the pipe fit for the next call.
 */
class BadInputTest extends RealLibraryTest {
    record Case(String name, Supplier<Object[]> write, Supplier<Object[]> read) {
        @Override
        public String toString() {
            return name;
        }
    }

    static Object[] good() {
        return new Object[] {new Packet(64)};
    }

    static Stream<Case> badArguments() {
        return Stream.of(
                new Case("null write array", () -> null, BadInputTest::good),
                new Case("null read array", BadInputTest::good, () -> null),
                new Case("null write element", () -> new Object[] {new Packet(64), null}, BadInputTest::good),
                new Case("null read element", BadInputTest::good, () -> new Object[] {null}),
                new Case("write array one byte short", () -> new Object[] {new Packet(63)}, BadInputTest::good),
                new Case("read array one byte short", BadInputTest::good, () -> new Object[] {new Packet(63)}),
                new Case("empty byte array", () -> new Object[] {new Packet(0)}, BadInputTest::good),
                new Case("class without GetRawData", () -> new Object[] {new NoRawData()}, BadInputTest::good),
                new Case("GetRawData of another type", BadInputTest::good, () -> new Object[] {new WrongRawData()}),
                new Case("GetRawData answering null", () -> new Object[] {new NullRawData()}, BadInputTest::good),
                new Case("a string as a packet", () -> new Object[] {"sixty-four bytes"}, BadInputTest::good),
                new Case("a bare byte array as a packet", BadInputTest::good, () -> new Object[] {new byte[64]}),
                new Case("bad element after good ones", BadInputTest::good,
                        () -> new Object[] {new Packet(64), new Packet(64), new Packet(8)}));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("badArguments")
    void writeReadAnswersFalseBeforeAnyTraffic(Case c) {
        plugEcho();
        NativeIoPipe pipe = attachOnly();
        int mark = SimulatedUsb.mark();
        assertFalse(pipe.writeReadPackets(c.write().get(), c.read().get(), 0));
        assertEquals(List.of(), List.of(SimulatedUsb.usbTrafficSince(mark)));
        expectAWorkingExchange(pipe);
    }

    @Test
    void aThrowingGetRawDataReachesTheCallerAndNothingIsSent() {
        plugEcho();
        NativeIoPipe pipe = attachOnly();
        int mark = SimulatedUsb.mark();
        IllegalStateException thrown = assertThrows(IllegalStateException.class,
                () -> pipe.writeReadPackets(good(), new Object[] {new Packet(64), new ThrowingRawData()}, 0));
        assertEquals(ThrowingRawData.MESSAGE, thrown.getMessage());
        assertEquals(List.of(), List.of(SimulatedUsb.usbTrafficSince(mark)));
        expectAWorkingExchange(pipe);
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("badPackets")
    void continuousReadAnswersFalseAndTheStreamGoesOn(String name, Supplier<Object> packet) {
        remember(SimulatedUsb.plugStream(VENDOR_A, PRODUCT_A, 1000));
        NativeIoPipe pipe = attachOnly();
        assertTrue(pipe.startContinuousRead());
        assertFalse(pipe.continuousRead(packet.get()));
        Packet good = new Packet(64);
        assertTrue(pipe.continuousRead(good));
        assertEquals(0, good.GetRawData()[0], "the first packet of the stream was lost");
        assertTrue(pipe.stopContinuousRead());
    }

    static Stream<Arguments> badPackets() {
        return Stream.of(
                Arguments.of("null", (Supplier<Object>) () -> null),
                Arguments.of("short", (Supplier<Object>) () -> new Packet(63)),
                Arguments.of("no GetRawData", (Supplier<Object>) NoRawData::new),
                Arguments.of("null data", (Supplier<Object>) NullRawData::new));
    }

    /** Tokens that name no pipe: made up, of a detached pipe, or of the extremes. */
    @ParameterizedTest
    @ValueSource(ints = {0, -1, 12345, Integer.MAX_VALUE, Integer.MIN_VALUE})
    void aForgedTokenNamesNothing(int offset) {
        plugEcho();
        int real = manager.getCandidateTokens().get(0);
        int forged = offset == 0 ? 0 : real + offset;
        NativeIoPipe pipe = attach(forged);
        assertFalse(pipe.isAttached());
        expectNoPipe(pipe, forged);
    }

    @Test
    void aStaleTokenNamesNothingAndIsNeverGivenAgain() {
        plugEcho();
        int stale = manager.getCandidateTokens().get(0);
        attach(stale).detach();
        NativeIoPipe late = attach(stale);
        assertFalse(late.isAttached());
        expectNoPipe(late, stale);

        List<Integer> again = manager.getCandidateTokens();
        assertEquals(1, again.size());
        assertTrue(again.get(0) > stale, "a detached pipe's token came back");
        NativeIoPipe fresh = attach(again.get(0));
        expectAWorkingExchange(fresh);
        expectNoPipe(attach(stale), stale);
    }

    /** A pipe object whose token names no pipe: every native answers its failure, silently. */
    private static void expectNoPipe(NativeIoPipe pipe, int token) {
        int mark = SimulatedUsb.mark();
        assertEquals(0, pipe.getInputPacketSize(), "token " + token);
        assertEquals(0, pipe.getOutputPacketSize());
        assertFalse(pipe.writeReadPackets(good(), good(), 0));
        assertFalse(pipe.startContinuousRead());
        assertFalse(pipe.continuousRead(new Packet(64)));
        assertFalse(pipe.stopContinuousRead());
        assertEquals(List.of(), List.of(SimulatedUsb.usbTrafficSince(mark)));
    }

    private static void expectAWorkingExchange(NativeIoPipe pipe) {
        Packet out = numbered(64, 7);
        Packet in = new Packet(64);
        assertTrue(pipe.writeReadPackets(new Object[] {out}, new Object[] {in}, 0));
        assertArrayEquals(out.GetRawData(), in.GetRawData());
    }
}
