package stack;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import sim.SimulatedUsb;
import ui.DialogHelper;

/** Bringing the process to the front through ui.DialogHelper. */
class DesktopTest extends StackTest {
    private static final int PROC_NOT_FOUND = -600;

    @ParameterizedTest
    @CsvSource({"false, 1", "true, 0"})
    void reachesSetFrontProcessOnlyWhenTheCurrentProcessIsKnown(boolean currentProcessFails, int fronts) {
        if (currentProcessFails) SimulatedUsb.failCall("GetCurrentProcess", PROC_NOT_FOUND, 1);
        int mark = SimulatedUsb.mark();
        new DialogHelper().bringProcessToFront();
        assertEquals(1, SimulatedUsb.countCalls("GetCurrentProcess", mark));
        assertEquals(fronts, SimulatedUsb.countCalls("SetFrontProcess", mark));
    }
}
