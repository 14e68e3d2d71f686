package javaapi;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import com.vexmoor.nativeiopipe.Pipe;
import com.vexmoor.nativeiopipe.ReportStream;
import com.vexmoor.nativeiopipe.UsbDevice;
import java.time.Duration;
import java.util.List;
import java.util.concurrent.Callable;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import testsupport.StreamReports;

/** Write-read transactions and writes, from one thread and from two at once. */
class TransactionTest extends DeviceApiTest {
    private static final Duration LIMIT = Duration.ofSeconds(2);

    @Test
    void repliesComeInTheOrderTheDeviceSentThem() throws Exception {
        plugged(bus.plugEcho(ROW_A, 100));
        try (Pipe pipe = onlyDevice().open()) {
            byte[][] reports = {report(64, 1), report(64, 70), report(64, 140)};
            byte[][] replies = pipe.writeRead(reports, 3, LIMIT);
            assertEquals(3, replies.length);
            for (int i = 0; i < 3; ++i) assertArrayEquals(reports[i], replies[i], "reply " + i);

            // Writes alone, and a transaction that only writes, answer nothing.
            pipe.write(report(64, 5), report(64, 6));
            assertEquals(0, pipe.writeRead(new byte[][] {report(64, 7)}, 0, LIMIT).length);
            // Their echoes are still to come: the next transaction expects them first.
            byte[][] late = pipe.writeRead(new byte[0][], 3, LIMIT);
            assertArrayEquals(report(64, 5), late[0]);
            assertArrayEquals(report(64, 7), late[2]);
        }
    }

    @Test
    void twoThreadsOnTwoPipesEachGetTheirOwnReports() throws Exception {
        plugged(bus.plugEcho(ROW_A, 50));
        plugged(bus.plugStream(ROW_B, 1000));
        List<UsbDevice> devices = pipes.devices();
        UsbDevice echo = devices.stream().filter(d -> d.productId() == product(ROW_A)).findFirst().orElseThrow();
        UsbDevice stream = devices.stream().filter(d -> d.productId() == product(ROW_B)).findFirst().orElseThrow();
        final int rounds = 100;
        ExecutorService threads = Executors.newFixedThreadPool(2);
        try (Pipe echoPipe = echo.open(); Pipe streamPipe = stream.open()) {
            Callable<Integer> transactions = () -> {
                for (int i = 0; i < rounds; ++i) {
                    byte[] sent = report(64, i);
                    assertArrayEquals(sent, echoPipe.writeRead(new byte[][] {sent}, 1, LIMIT)[0], "round " + i);
                }
                return rounds;
            };
            Callable<Integer> takes = () -> {
                // On Mac OS X a stream is read by the thread that started it.
                try (ReportStream reports = streamPipe.stream()) {
                    long expected = -1;
                    for (int i = 0; i < rounds; ++i) {
                        byte[] taken = reports.take(LIMIT);
                        long number = StreamReports.numberOf(taken);
                        if (expected >= 0) assertEquals(expected, number, "report " + i);
                        expected = number + 1;
                    }
                }
                return rounds;
            };
            Future<Integer> first = threads.submit(transactions);
            Future<Integer> second = threads.submit(takes);
            assertEquals(rounds, first.get(60, TimeUnit.SECONDS));
            assertEquals(rounds, second.get(60, TimeUnit.SECONDS));
        } finally {
            threads.shutdownNow();
        }
    }
}
