package example;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class SequenceTrackerTest {
    static Stream<Arguments> sequences() {
        // sequence numbers, packets, lost, out of order
        return Stream.of(
                Arguments.of(new long[] {}, 0, 0, 0),
                Arguments.of(new long[] {0, 1, 2, 3}, 4, 0, 0),
                Arguments.of(new long[] {4000, 4001}, 2, 0, 0),
                Arguments.of(new long[] {0, 1, 4, 5}, 4, 2, 0),
                Arguments.of(new long[] {0, 2, 1, 3}, 4, 0, 1),
                Arguments.of(new long[] {0, 1, 1, 2}, 4, 0, 1),
                Arguments.of(new long[] {0, 3, 1, 4}, 4, 1, 1),
                Arguments.of(new long[] {0xFFFFFFFEL, 0xFFFFFFFFL}, 2, 0, 0));
    }

    @ParameterizedTest
    @MethodSource("sequences")
    void countsGapsAndLateArrivals(long[] numbers, long packets, long lost, long outOfOrder) {
        SequenceTracker tracker = new SequenceTracker();
        for (long number : numbers) {
            tracker.add(number);
        }
        assertEquals(packets, tracker.packets());
        assertEquals(lost, tracker.lost());
        assertEquals(outOfOrder, tracker.outOfOrder());
    }

    @ParameterizedTest
    @MethodSource("reports")
    void readsTheLittleEndianNumberAtTheStartOfAReport(byte[] report, long number) {
        assertEquals(number, SequenceTracker.sequenceNumberOf(report));
    }

    static Stream<Arguments> reports() {
        return Stream.of(
                Arguments.of(new byte[] {1, 0, 0, 0, 9, 9}, 1L),
                Arguments.of(new byte[] {0x34, 0x12, 0, 0}, 0x1234L),
                Arguments.of(new byte[] {(byte) 0xff, (byte) 0xff, (byte) 0xff, (byte) 0xff}, 0xFFFFFFFFL));
    }
}
