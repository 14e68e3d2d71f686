package example;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The example's main flow on the virtual clock, where every time it prints
 * is exact, and its handling of the command line.
 */
class ExampleAppTest {
    @Test
    void everyDeviceIsFoundByNameTransactionsEchoAndTheStreamArrivesWhole() {
        ExampleRun run = new ExampleRun("--virtual-clock", "--seconds", "2", "--packets", "3");
        assertEquals(0, run.m_ExitCode, run.m_Out);
        assertEquals("", run.m_Err);

        // Each device by what it says of itself and where it is plugged.
        run.find("^  echo64 +Vexmoor Echo 64 \\([0-9a-f]{4}:[0-9a-f]{4}, serial E64-0001, at 0x[0-9a-f]{8}\\)$");
        run.find("^  setreport8 +Vexmoor SetReport 8 \\([0-9a-f]{4}:[0-9a-f]{4}, serial SR8-0001, at 0x[0-9a-f]{8}\\)$");
        run.find("^  stream +Vexmoor Stream 64 \\([0-9a-f]{4}:[0-9a-f]{4}, serial S64-0001, at 0x[0-9a-f]{8}\\)$");
        // The device table: each with its report sizes.
        run.find("^ +64 +64 +echo64$");
        run.find("^ +8 +16 +setreport8$");
        run.find("^ +64 +64 +stream$");

        // Both echo devices answer exactly their 1-ms latency later.
        run.find("^  echo64 +sent +10 11 12 13 .*\\(3 x 64 bytes\\)\\n +received 10 11 12 13 .*\\(3 x 64 bytes\\)\\n"
                + " +round trip 1\\.000 ms, every packet echoed$");
        run.find("^  setreport8 +sent +20 21 22 23 .*\\(3 x 8 bytes\\)\\n +received 20 21 22 23 .*\\(3 x 16 bytes\\)\\n"
                + " +round trip 1\\.000 ms, every packet echoed$");
        run.find("stream reports #0 to #2");

        // 2 s at 1000 reports per second: all of them, in order, but for at
        // most one 10-ms poll window still on its way at the end.
        List<String> summary = run.find("summary: (\\d+) packets in 2\\.00 s \\(\\d+ per second\\), lost (\\d+), "
                + "out of order (\\d+)");
        int packets = Integer.parseInt(summary.get(0));
        assertTrue(packets >= 1990 && packets <= 2000, "streamed " + packets);
        assertEquals("0", summary.get(1));
        assertEquals("0", summary.get(2));
        run.find("^ +1\\.00 s +\\d+ packets +\\d+ per second +lost 0 +out of order 0$");

        run.find("^  heard: detached Vexmoor Echo 64 \\(");
        run.find("^  the next enumeration finds setreport8, stream$");
        run.find("^  a write-read on echo64 now fails: DEVICE_GONE$");
        run.find("^  closed echo64, setreport8, stream$");
        run.find("^  the simulated platform got every resource back$");
        assertFalse(run.m_Out.contains("FAILURE"), run.m_Out);
        assertTrue(run.m_Out.endsWith("done\n"), run.m_Out);
    }

    @Test
    void aSingleDeviceRunsWithoutStreamAndIsFoundNoMoreAfterItsUnplug() {
        ExampleRun run = new ExampleRun("--virtual-clock", "--device", "setreport8", "--packets", "100");
        assertEquals(0, run.m_ExitCode, run.m_Out);
        run.find("\\(100 x 8 bytes\\)\\n +received .*\\(100 x 16 bytes\\)\\n +round trip 1\\.000 ms, every packet echoed");
        run.find("^Continuous read: skipped, no streaming device is plugged$");
        run.find("^  the next enumeration finds no device$");
        run.find("^  the simulated platform got every resource back$");
    }

    @Test
    void theLargestTransactionTheOptionsAllowEchoesEveryPacketOnBothKindsOfOutput() {
        int packets = Options.MAX_PACKETS;
        ExampleRun run = new ExampleRun("--virtual-clock", "--device", "echo64,setreport8", "--packets", String.valueOf(packets));
        assertEquals(0, run.m_ExitCode, run.m_Out);
        run.find("^  echo64 .*\\(" + packets + " x 64 bytes\\)\\n +received .*\\(" + packets + " x 64 bytes\\)\\n"
                + " +round trip 1\\.000 ms, every packet echoed$");
        run.find("^  setreport8 .*\\(" + packets + " x 8 bytes\\)\\n +received .*\\(" + packets + " x 16 bytes\\)\\n"
                + " +round trip 1\\.000 ms, every packet echoed$");
    }

    @Test
    void theLiveProgressLineRewritesItselfInPlace() {
        ExampleRun run = new ExampleRun(true, "--virtual-clock", "--device", "stream", "--seconds", "1");
        assertEquals(0, run.m_ExitCode, run.m_Out);
        // Four updates a second, each returning to the start of the line, then one line end.
        Matcher updates = Pattern.compile("\r +\\d+\\.\\d\\d s +\\d+ packets").matcher(run.m_Out);
        int count = 0;
        while (updates.find()) {
            ++count;
        }
        assertEquals(5, count, run.m_Out);
        run.find("\r +1\\.00 s +\\d+ packets +\\d+ per second +lost 0 +out of order 0\\n  summary:");
    }

    @Test
    void helpListsEveryOptionAndExitsZero() {
        ExampleRun run = new ExampleRun("--help");
        assertEquals(0, run.m_ExitCode);
        for (String option : List.of("--linux", "--real-devices", "--device", "--seconds", "--packets",
                "--virtual-clock", "--help")) {
            assertTrue(run.m_Out.contains("  " + option), option);
        }
        for (String device : StockDevice.names()) {
            assertTrue(run.m_Out.contains(device), device);
        }
        assertEquals("", run.m_Err);
    }

    static Stream<Arguments> badCommandLines() {
        return Stream.of(
                Arguments.of(List.of("--bogus"), "unknown option '--bogus'"),
                Arguments.of(List.of("stream"), "unknown option 'stream'"),
                Arguments.of(List.of("--seconds"), "--seconds needs a value"),
                Arguments.of(List.of("--packets", "--seconds", "1"), "--packets needs a value"),
                Arguments.of(List.of("--seconds", "soon"), "--seconds needs a number, not 'soon'"),
                Arguments.of(List.of("--seconds", "0"), "--seconds must be more than 0 and at most 3600"),
                Arguments.of(List.of("--seconds=-1"), "--seconds must be more than 0 and at most 3600"),
                Arguments.of(List.of("--seconds", "NaN"), "--seconds must be more than 0 and at most 3600"),
                Arguments.of(List.of("--seconds", "3601"), "--seconds must be more than 0 and at most 3600"),
                Arguments.of(List.of("--packets", "1.5"), "--packets needs a whole number, not '1.5'"),
                Arguments.of(List.of("--packets", "0"), "--packets must be from 1 to 1000, not 0"),
                Arguments.of(List.of("--packets=1001"), "--packets must be from 1 to 1000, not 1001"),
                Arguments.of(List.of("--device", "echo65"), "unknown device 'echo65'"),
                Arguments.of(List.of("--device="), "unknown device ''"),
                Arguments.of(List.of("--device", "stream,,echo64"), "unknown device ''"),
                Arguments.of(List.of("--device", "echo64,stream,echo64"), "device 'echo64' is named twice"),
                Arguments.of(List.of("--virtual-clock=yes"), "--virtual-clock takes no value"),
                Arguments.of(List.of("--real-devices=no"), "--real-devices takes no value"),
                Arguments.of(List.of("--linux", "--virtual-clock"), "--virtual-clock is for the simulated devices only"),
                Arguments.of(List.of("--virtual-clock", "--real-devices"),
                        "--virtual-clock is for the simulated devices only"));
    }

    @ParameterizedTest
    @MethodSource("badCommandLines")
    void aBadCommandLineIsRefusedWithAReasonBeforeAnythingRuns(List<String> args, String reason) {
        ExampleRun run = new ExampleRun(args.toArray(String[]::new));
        assertEquals(ExampleApp.EXIT_USAGE, run.m_ExitCode);
        assertEquals("", run.m_Out);
        assertTrue(run.m_Err.startsWith("run-example: " + reason), run.m_Err);
        assertTrue(run.m_Err.contains("--help"), run.m_Err);
    }
}
