package reliability;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;
import sim.SimulatedUsb;

/**
 * Every platform call of the session of {@link JvmSession} failed in turn.
 * Each run must answer by results only, deliver exactly the right bytes
 * whenever it reports success, and leave nothing behind once its devices are
 * gone. Without a fault every step must succeed. The session runs on either
 * route of the library: HID-class devices, and vendor-specific ones.
 */
class JvmFaultSweepTest extends RealLibraryTest {
    @ParameterizedTest
    @ValueSource(ints = {SimulatedUsb.HID, SimulatedUsb.VENDOR})
    void everyPlatformCallOfTheSessionFailedInTurn(int interfaceClass) {
        int start = SimulatedUsb.mark();
        JvmSession session = new JvmSession(manager, false, interfaceClass);
        JvmSession.Run baseline = session.run();
        assertEquals(List.of(), baseline.problems);
        assertEquals(List.of(), baseline.failedSteps, "without a fault every step succeeds");
        assertEquals("", SimulatedUsb.accountingReport());
        Map<String, Integer> counts = FaultSweeps.callsByOperation(start);
        assertTrue(interfaceClass == SimulatedUsb.HID
                        ? counts.containsKey("IOHIDDeviceSetReport") && counts.containsKey("IOHIDDeviceOpen")
                        : counts.containsKey("WritePipe") && counts.containsKey("DeviceRequestTO"),
                counts.toString());

        int injected = 0;
        int failedSomething = 0;
        List<String> failures = new ArrayList<>();
        List<String> notInjectable = new ArrayList<>();
        for (Map.Entry<String, Integer> entry : counts.entrySet()) {
            String operation = entry.getKey();
            for (int k = 1; k <= entry.getValue(); ++k) {
                SimulatedUsb.reset();
                try {
                    SimulatedUsb.failCall(operation, FaultSweeps.failureCodeOf(operation), k);
                } catch (IllegalArgumentException unknown) {
                    notInjectable.add(operation);
                    break;
                }
                ++injected;
                JvmSession.Run run = session.run();
                String accounting = FaultSweeps.accountable(operation) ? SimulatedUsb.accountingReport() : "";
                if (!run.problems.isEmpty() || !accounting.isEmpty()) {
                    failures.add(operation + " call " + k + ": " + run.problems + " " + accounting);
                }
                failedSomething += run.failedSteps.isEmpty() ? 0 : 1;
            }
        }
        SimulatedUsb.reset();
        System.out.println("JVM fault sweep: " + counts.size() + " operations, " + injected
                + " faults injected, " + (injected - failures.size()) + " survived, " + failedSomething
                + " of them failed a step by its result; not injectable: " + notInjectable);
        assertEquals(List.of(), failures);
    }
}
