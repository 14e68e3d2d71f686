package example;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * The example on the Linux back end, over devices emulated on umockdev, on
 * the real clock: the same flow as on the simulated platform, through libusb.
 */
class ExampleAppLinuxTest {
    @Test
    void everyDeviceIsFoundByNameTransactionsEchoAndTheStreamArrivesInOrder() {
        ExampleRun run = new ExampleRun("--linux", "--seconds", "0.5", "--packets", "2");
        assertEquals(0, run.m_ExitCode, run.m_Out);
        assertEquals("", run.m_Err);
        run.find("^libNativeIoPipe example: 3 USB device\\(s\\) emulated over umockdev, through libusb$");

        run.find("^  echo64 +Vexmoor Echo 64 \\([0-9a-f]{4}:[0-9a-f]{4}, serial E64-0001, at 1-\\d+\\)$");
        run.find("^  setreport8 +Vexmoor SetReport 8 \\(.*, serial SR8-0001, at 1-\\d+\\)$");
        run.find("^ +64 +64 +echo64$");
        run.find("^ +8 +16 +setreport8$");
        run.find("^  echo64 +sent .*\\(2 x 64 bytes\\)\\n +received .*\\n +round trip .* ms, every packet echoed$");
        run.find("^  setreport8 +sent .*\\(2 x 8 bytes\\)\\n +received .*\\(2 x 16 bytes\\)\\n"
                + " +round trip .* ms, every packet echoed$");

        List<String> summary = run.find("summary: (\\d+) packets in .* lost (\\d+), out of order (\\d+)");
        assertTrue(Integer.parseInt(summary.get(0)) > 0, run.m_Out);
        assertEquals("0", summary.get(1));
        assertEquals("0", summary.get(2));

        run.find("^  heard: detached Vexmoor Echo 64 \\(");
        run.find("^  the next enumeration finds setreport8, stream$");
        run.find("^  a write-read on echo64 now fails: DEVICE_GONE$");
        run.find("^  the emulated devices got every open file, claim and transfer back$");
        assertFalse(run.m_Out.contains("FAILURE"), run.m_Out);
        assertTrue(run.m_Out.endsWith("done\n"), run.m_Out);
    }
}
