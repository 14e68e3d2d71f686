package javaapi;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vexmoor.nativeiopipe.Pipe;
import com.vexmoor.nativeiopipe.PipeException;
import com.vexmoor.nativeiopipe.ReportStream;
import com.vexmoor.nativeiopipe.UsbDevice;
import java.time.Duration;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;
import testsupport.StreamReports;

/** A stream of input reports: in order, to the end, and what its end says. */
class StreamTest extends DeviceApiTest {
    private static final Duration WAIT = Duration.ofSeconds(1);

    @Test
    void reportsTheDeviceBufferedComeBeforeItsDeparture() throws Exception {
        int device = bus.plugStream(ROW_A, 1000);
        UsbDevice found = onlyDevice();
        try (Pipe pipe = found.open(); ReportStream stream = pipe.stream()) {
            byte[] first = stream.take(WAIT);
            assertNotNull(first);
            // The poll that brought the first report let the ring fill for 10 ms.
            bus.unplug(device);
            List<Long> after = new ArrayList<>();
            PipeException end = assertFailsWith(PipeException.Reason.DEVICE_GONE, found, () -> {
                for (;;) after.add(StreamReports.numberOf(stream.take(WAIT)));
            });
            assertTrue(after.size() >= 1, "reports taken after the unplug: " + after + ", then " + end);
            for (int i = 0; i < after.size(); ++i) {
                assertEquals(StreamReports.numberOf(first) + 1 + i, after.get(i), "report " + i + " after the first");
            }
            // Gone it stays.
            assertFailsWith(PipeException.Reason.DEVICE_GONE, found, () -> stream.take(Duration.ZERO));
        }
    }

    @Test
    void aStreamClosedAndStartedAgainGoesOnFromTheDevice() throws Exception {
        plugged(bus.plugStream(ROW_A, 1000));
        try (Pipe pipe = onlyDevice().open()) {
            for (int round = 0; round < 2; ++round) {
                try (ReportStream stream = pipe.stream()) {
                    long expected = StreamReports.numberOf(stream.take(WAIT)) + 1;
                    for (int i = 0; i < 50; ++i) {
                        byte[] report = stream.take(WAIT);
                        assertTrue(StreamReports.isWhole(report));
                        assertEquals(expected++, StreamReports.numberOf(report), "round " + round);
                    }
                }
            }
        }
    }
}
