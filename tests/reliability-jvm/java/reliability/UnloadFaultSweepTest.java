package reliability;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.Test;
import sim.SimulatedUsb;

/**
 * Every platform call of the library's unload failed in turn. A session
 * leaves a SET_REPORT pipe and a streaming pipe attached, the stream on, and
 * drops its class loader; JNI_OnUnload then destroys the manager and the
 * attached pipes while one of their platform calls fails. The library must
 * unload all the same, give back everything but what the failed call itself
 * keeps, and the next load must find both pipes and exchange with them.
 *
 * <p>This class runs in the virtual machine of {@link ReloadTest}: the
 * library belongs to one class loader at a time.
 */
class UnloadFaultSweepTest {
    /**
     * Loads the product once the earlier load is unloaded, then runs
     * `afterEarlierUnload`, a session left attached and `beforeUnload`.
     * Nothing of the load outlives this method, so that it can be unloaded.
     * The collections the earlier unload took.
     */
    private static int loadAndLeaveOn(Runnable afterEarlierUnload, Runnable beforeUnload, List<String> failures)
            throws Exception {
        try (IsolatedProduct product = IsolatedProduct.loadedOnceUnloaded()) {
            afterEarlierUnload.run();
            List<String> problems = product.sessionLeftOn();
            if (!problems.isEmpty()) {
                failures.add("a load: " + problems);
            }
            beforeUnload.run();
            return product.roundsWaited();
        }
    }

    /** Waits for the last load to be unloaded, then runs `afterUnload`. */
    private static void afterLastUnload(Runnable afterUnload) throws Exception {
        try (IsolatedProduct product = IsolatedProduct.loadedOnceUnloaded()) {
            afterUnload.run();
        }
    }

    @Test
    void everyPlatformCallOfTheUnloadFailedInTurn() throws Exception {
        List<String> failures = new ArrayList<>();
        int[] unloadMark = {0};
        List<Map<String, Integer>> unloadCalls = new ArrayList<>();
        loadAndLeaveOn(() -> {}, () -> unloadMark[0] = SimulatedUsb.mark(), failures);
        afterLastUnload(() -> {
            judge("the unload without a fault", failures);
            unloadCalls.add(FaultSweeps.callsByOperation(unloadMark[0]));
        });
        assertEquals(List.of(), failures);
        Map<String, Integer> counts = unloadCalls.get(0);
        assertTrue(counts.containsKey("IOHIDDeviceClose") && counts.containsKey("IOHIDDeviceUnscheduleFromRunLoop"),
                counts.toString());

        int injected = 0;
        int mostRounds = 0;
        List<String> notInjectable = new ArrayList<>();
        String[] previous = {null};  // the fault of the unload under way, if it must give everything back
        for (Map.Entry<String, Integer> entry : counts.entrySet()) {
            String operation = entry.getKey();
            for (int k = 1; k <= entry.getValue(); ++k) {
                int nth = k;
                boolean[] injectable = {true};
                mostRounds = Math.max(mostRounds, loadAndLeaveOn(() -> judge(previous[0], failures), () -> {
                    try {
                        SimulatedUsb.failCall(operation, FaultSweeps.failureCodeOf(operation), nth);
                    } catch (IllegalArgumentException unknown) {
                        injectable[0] = false;
                    }
                }, failures));
                if (!injectable[0]) {
                    notInjectable.add(operation);
                    previous[0] = null;
                    break;
                }
                ++injected;
                previous[0] = FaultSweeps.accountable(operation) ? operation + " call " + k : null;
            }
        }
        afterLastUnload(() -> judge(previous[0], failures));
        SimulatedUsb.reset();
        System.out.println("JVM unload fault sweep: the unload's calls " + counts + ", " + injected
                + " faults injected, " + (injected - failures.size())
                + " survived; the longest wait for an unload: " + mostRounds + " collections; not injectable: "
                + notInjectable);
        assertEquals(List.of(), failures);
    }

    /** Once the unload with `fault` is over: nothing left behind, unless the failed call itself keeps it. */
    private static void judge(String fault, List<String> failures) {
        String accounting = SimulatedUsb.accountingReport();
        if (fault != null && !accounting.isEmpty()) {
            failures.add(fault + ": " + accounting);
        }
    }
}
