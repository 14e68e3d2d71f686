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
    void everyDeviceGetsAPipeTransactionsEchoAndTheStreamArrivesInOrder() {
        ExampleRun run = new ExampleRun("--linux", "--seconds", "0.5", "--packets", "2");
        assertEquals(0, run.m_ExitCode, run.m_Out);
        assertEquals("", run.m_Err);
        run.find("^libNativeIoPipe example: 4 USB device\\(s\\) emulated over umockdev, through libusb$");

        String echo = run.find("^  echo64 .* pipe token (\\d+) ").get(0);
        String setReport = run.find("^  setreport8 .* pipe token (\\d+) ").get(0);
        String stream = run.find("^  stream .* pipe token (\\d+) ").get(0);
        String vendor = run.find("^  vendor64 .* pipe token (\\d+) ").get(0);
        run.find("^ +" + echo + " +64 +64 +echo64$");
        run.find("^ +" + setReport + " +8 +16 +setreport8$");
        run.find("^  echo64 +sent .*\\(2 x 64 bytes\\)\\n +received .*\\n +round trip .* ms, every packet echoed$");
        run.find("^  setreport8 +sent .*\\(2 x 8 bytes\\)\\n +received .*\\(2 x 16 bytes\\)\\n"
                + " +round trip .* ms, every packet echoed$");

        List<String> summary = run.find("summary: (\\d+) packets in .* lost (\\d+), out of order (\\d+)");
        assertTrue(Integer.parseInt(summary.get(0)) > 0, run.m_Out);
        assertEquals("0", summary.get(1));
        assertEquals("0", summary.get(2));

        run.find("^  the next enumeration offers tokens " + setReport + ", " + stream + ", " + vendor + "$");
        run.find("^  a write-read on token " + echo + " now answers false$");
        run.find("^  the emulated devices got every open file, claim and transfer back$");
        assertFalse(run.m_Out.contains("FAILURE"), run.m_Out);
        assertTrue(run.m_Out.endsWith("done\n"), run.m_Out);
    }
}
