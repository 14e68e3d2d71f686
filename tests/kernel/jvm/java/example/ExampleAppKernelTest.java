package example;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * The example on the Linux back end over gadget devices of the real kernel,
 * in the kernel guest (run-example.sh --kernel): the same flow as on the
 * emulated devices, with dummy_hcd's 64-byte control pipe under the
 * SET_REPORT device.
 */
class ExampleAppKernelTest {
    @Test
    void everyDeviceGetsAPipeTransactionsEchoAndTheStreamArrivesInOrder() {
        ExampleRun run = new ExampleRun("--kernel", "--seconds", "0.5", "--packets", "2");
        assertEquals(0, run.m_ExitCode, run.m_Out);
        assertEquals("", run.m_Err);
        run.find("^libNativeIoPipe example: 3 USB gadget device\\(s\\) on the real Linux kernel .*, through libusb$");

        String echo = run.find("^  echo64 .* pipe token (\\d+) ").get(0);
        String setReport = run.find("^  setreport8 .* pipe token (\\d+) ").get(0);
        String stream = run.find("^  stream .* pipe token (\\d+) ").get(0);
        run.find("^ +" + echo + " +64 +64 +echo64$");
        run.find("^ +" + setReport + " +64 +64 +setreport8$");
        run.find("^  echo64 +sent .*\\(2 x 64 bytes\\)\\n +received .*\\n +round trip .* ms, every packet echoed$");
        run.find("^  setreport8 +sent .*\\n +received .*\\n +round trip .* ms, every packet echoed$");

        List<String> summary = run.find("summary: (\\d+) packets in .* lost (\\d+), out of order (\\d+)");
        assertTrue(Integer.parseInt(summary.get(0)) > 0, run.m_Out);
        assertEquals("0", summary.get(1));
        assertEquals("0", summary.get(2));

        run.find("^  the next enumeration offers tokens " + setReport + ", " + stream + "$");
        run.find("^  a write-read on token " + echo + " now answers false$");
        run.find("^  every interface is back with its kernel driver, none left claimed$");
        assertFalse(run.m_Out.contains("FAILURE"), run.m_Out);
        assertTrue(run.m_Out.endsWith("done\n"), run.m_Out);
    }
}
