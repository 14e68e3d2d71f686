package reliability;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import io.NativeIoPipe;
import io.Packet;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;
import java.util.function.Supplier;
import org.junit.jupiter.api.Test;
import sim.SimulatedUsb;

/**
 * Every platform call of a session through the Java classes failed in turn:
 * enumerate two devices, attach both, a write-read on each, a stream, detach,
 * enumerate again. Each run must answer by results only (no exception
 * reaches Java), echo exactly whatever it reports as read, and leave nothing
 * behind once its devices are gone.
 */
class JvmFaultSweepTest extends RealLibraryTest {
    /** Calls that give back: when they fail the platform keeps the resource. */
    private static final Set<String> GIVING_BACK = Set.of("IOObjectRelease", "CFRelease", "Release",
            "USBInterfaceClose", "USBDeviceClose", "CFRunLoopRemoveSource", "mach_port_deallocate");
    /** Calls that cannot fail on the real platform; what they give is passed on unchecked. */
    private static final Set<String> INFALLIBLE =
            Set.of("__CFStringMakeConstantString", "CFUUIDGetConstantUUIDWithBytes", "CFRunLoopGetCurrent");
    private static final int kCFRunLoopRunFinished = 1;

    /** One session; the problems it saw, none when it answered by results only. */
    private List<String> session() {
        List<String> problems = new ArrayList<>();
        int echo = SimulatedUsb.plugEcho64(VENDOR_A, PRODUCT_A, 1000);
        int setReport = SimulatedUsb.plugSetReport8(VENDOR_B, PRODUCT_B, 1000);
        List<NativeIoPipe> pipes = new ArrayList<>();
        try {
            for (int round = 0; round < 2; ++round) {
                for (int token : timed("enumerate", 0, problems, manager::getCandidateTokens)) {
                    NativeIoPipe pipe = new NativeIoPipe();
                    pipe.attach(token);
                    pipes.add(pipe);
                    exchange(pipe, problems);
                    if (pipe.getInputPacketSize() == 64) {
                        stream(pipe, problems);
                    }
                }
                for (NativeIoPipe pipe : pipes) {
                    pipe.detach();
                }
                pipes.clear();
            }
        } catch (RuntimeException | Error thrown) {
            problems.add("thrown: " + thrown);
        }
        for (NativeIoPipe pipe : pipes) {
            pipe.detach();
        }
        SimulatedUsb.unplug(echo);
        SimulatedUsb.unplug(setReport);
        if (!manager.getCandidateTokens().isEmpty()) {
            problems.add("pipes of unplugged devices offered");
        }
        return problems;
    }

    /** Runs a native call; a problem when it took longer than its limit on the virtual clock. */
    private static <T> T timed(String what, long limitMicros, List<String> problems, Supplier<T> call) {
        long start = SimulatedUsb.nowMicros();
        T result = call.get();
        long took = SimulatedUsb.nowMicros() - start;
        if (took > limitMicros) {
            problems.add(what + " took " + took + " us, limit " + limitMicros);
        }
        return result;
    }

    private static void exchange(NativeIoPipe pipe, List<String> problems) {
        int outSize = pipe.getOutputPacketSize();
        int inSize = pipe.getInputPacketSize();
        if (outSize == 0 || inSize == 0) {
            return;  // the pipe was not found
        }
        Packet out = numbered(outSize, 5);
        Packet in = new Packet(inSize);
        // The default limit for one packet, then the wait for an aborted read.
        if (timed("write-read", 2_100_000 + 100_000, problems,
                () -> pipe.writeReadPackets(new Object[] {out}, new Object[] {in}, 0))) {
            byte[] expected = Arrays.copyOf(out.GetRawData(), inSize);
            if (!Arrays.equals(expected, in.GetRawData())) {
                problems.add("a write-read succeeded with the wrong bytes");
            }
        }
    }

    private static void stream(NativeIoPipe pipe, List<String> problems) {
        boolean started = timed("start", 0, problems, pipe::startContinuousRead);
        Packet packet = new Packet(64);
        if (timed("continuous read", 10_000, problems, () -> pipe.continuousRead(packet)) && !started) {
            problems.add("a packet without a stream");
        }
        if (timed("stop", 100_000, problems, pipe::stopContinuousRead) != started) {
            problems.add("stop did not answer whether a stream was on");
        }
    }

    private static String operationOf(String line) {
        int paren = line.indexOf('(');
        return paren < 0 ? line : line.substring(0, paren);
    }

    @Test
    void everyPlatformCallOfTheSessionFailedInTurn() {
        int start = SimulatedUsb.mark();
        assertEquals(List.of(), session());
        assertEquals("", SimulatedUsb.accountingReport());
        Map<String, Integer> counts = new TreeMap<>();
        for (String line : SimulatedUsb.recordSince(start)) {
            counts.merge(operationOf(line), 1, Integer::sum);
        }
        assertTrue(counts.containsKey("WritePipe") && counts.containsKey("DeviceRequest"), counts.toString());

        int injected = 0;
        List<String> failures = new ArrayList<>();
        List<String> notInjectable = new ArrayList<>();
        for (Map.Entry<String, Integer> entry : counts.entrySet()) {
            String operation = entry.getKey();
            for (int k = 1; k <= entry.getValue(); ++k) {
                SimulatedUsb.reset();
                try {
                    SimulatedUsb.failCall(operation,
                            operation.equals("CFRunLoopRunInMode") ? kCFRunLoopRunFinished : SimulatedUsb.kIOReturnError, k);
                } catch (IllegalArgumentException unknown) {
                    notInjectable.add(operation);
                    break;
                }
                ++injected;
                List<String> problems = session();
                boolean accountable = !GIVING_BACK.contains(operation) && !INFALLIBLE.contains(operation);
                String accounting = accountable ? SimulatedUsb.accountingReport() : "";
                if (!problems.isEmpty() || !accounting.isEmpty()) {
                    failures.add(operation + " call " + k + ": " + problems + " " + accounting);
                }
            }
        }
        SimulatedUsb.reset();
        System.out.println("JVM fault sweep: " + counts.size() + " operations, " + injected
                + " faults injected, " + (injected - failures.size()) + " survived; not injectable: "
                + notInjectable);
        assertEquals(List.of(), failures);
    }
}
