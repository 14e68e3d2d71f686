package reliability;

import java.util.Map;
import java.util.Set;
import java.util.TreeMap;
import sim.SimulatedUsb;

/** What the fault sweeps through Java share: which calls to fail, how, and which runs the accounting judges. */
final class FaultSweeps {
    private static final int kCFRunLoopRunFinished = 1;
    /** Calls that give back: when they fail the platform keeps the resource. */
    private static final Set<String> GIVING_BACK = Set.of("IOObjectRelease", "CFRelease", "Release",
            "USBInterfaceClose", "USBDeviceClose", "CFRunLoopRemoveSource", "mach_port_deallocate",
            "IOHIDDeviceClose", "IOHIDDeviceUnscheduleFromRunLoop");
    /** Calls that cannot fail on the real platform; what they give is passed on unchecked. */
    private static final Set<String> INFALLIBLE =
            Set.of("__CFStringMakeConstantString", "CFUUIDGetConstantUUIDWithBytes", "CFRunLoopGetCurrent");

    private FaultSweeps() {}

    /** How often each operation was called since the mark, by the record. */
    static Map<String, Integer> callsByOperation(int mark) {
        Map<String, Integer> counts = new TreeMap<>();
        for (String line : SimulatedUsb.recordSince(mark)) {
            int paren = line.indexOf('(');
            counts.merge(paren < 0 ? line : line.substring(0, paren), 1, Integer::sum);
        }
        return counts;
    }

    /** A run loop that cannot run returns at once, as one with no sources; everything else fails with an error. */
    static int failureCodeOf(String operation) {
        return operation.equals("CFRunLoopRunInMode") ? kCFRunLoopRunFinished : SimulatedUsb.kIOReturnError;
    }

    /** Whether a run with this operation failed must still give everything back. */
    static boolean accountable(String operation) {
        return !GIVING_BACK.contains(operation) && !INFALLIBLE.contains(operation);
    }
}
