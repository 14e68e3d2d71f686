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
    void everyDeviceIsFoundByNameTransactionsEchoAndTheStreamArrivesInOrder() {
        ExampleRun run = new ExampleRun("--kernel", "--seconds", "0.5", "--packets", "2");
        assertEquals(0, run.m_ExitCode, run.m_Out);
        assertEquals("", run.m_Err);
        run.find("^libNativeIoPipe example: 4 USB gadget device\\(s\\) on the real Linux kernel .*, through libusb$");

        // Each gadget is on a bus of its own, at its root hub's one port.
        run.find("^  echo64 +Vexmoor Echo 64 \\([0-9a-f]{4}:[0-9a-f]{4}, serial E64-0001, at \\d+-1\\)$");
        run.find("^  setreport8 +Vexmoor SetReport 8 \\(.*, serial SR8-0001, at \\d+-1\\)$");
        run.find("^  vendor64 +.*\\([0-9a-f]{4}:[0-9a-f]{4}.*, at \\d+-1\\)$");
        run.find("^ +64 +64 +echo64$");
        run.find("^ +64 +64 +setreport8$");
        run.find("^ +64 +64 +vendor64$");
        run.find("^  echo64 +sent .*\\(2 x 64 bytes\\)\\n +received .*\\n +round trip .* ms, every packet echoed$");
        run.find("^  setreport8 +sent .*\\n +received .*\\n +round trip .* ms, every packet echoed$");

        List<String> summary = run.find("summary: (\\d+) packets in .* lost (\\d+), out of order (\\d+)");
        assertTrue(Integer.parseInt(summary.get(0)) > 0, run.m_Out);
        assertEquals("0", summary.get(1));
        assertEquals("0", summary.get(2));

        run.find("^  heard: detached Vexmoor Echo 64 \\(");
        run.find("^  the next enumeration finds setreport8, stream, vendor64$");
        run.find("^  a write-read on echo64 now fails: DEVICE_GONE$");
        run.find("^  every interface is back with its kernel driver, none left claimed$");
        assertFalse(run.m_Out.contains("FAILURE"), run.m_Out);
        assertTrue(run.m_Out.endsWith("done\n"), run.m_Out);
    }
}
