package bench;

import emulated.EmulatedUsb;
import io.NativeIoPipe;
import io.NativeIoPipeManager;
import io.Packet;
import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.function.BooleanSupplier;
import testsupport.SupportedDevices;

/**
 * The Linux back end measured from Java, on devices emulated over umockdev,
 * all on the real clock:
 *
 * <ul>
 *   <li>write-read transactions of 1+1 and 8+8 packets on a device that echoes at once;
 *   <li>a one-packet write-read to a silent device, to its default limit of 2.1 s: its CPU;
 *   <li>streams polled from Java at several rates: packets lost, CPU per packet;
 *   <li>a device that always has a report ready: the most the emulation and the back end
 *       pass, with the CPU split between the polling thread and the emulation's thread.
 * </ul>
 *
 * The virtual machine runs with umockdev's preload library, the Linux library
 * and the emulation's control library on java.library.path. With --smoke
 * everything runs briefly, to show that it still works.
 */
public final class LinuxBenchmarks {
    private static final int PACKET_BYTES = JavaBenchmarks.PACKET_BYTES;
    // What a device keeps while the host asks for nothing: 2 ms of reports at 8000 per second.
    private static final int DEVICE_QUEUE_REPORTS = 16;
    private static final long[] STREAM_RATES = {8000, 4000, 3000, 2000, 1000};

    private final boolean m_Smoke;
    private final int m_Rounds;
    private final long m_WarmUpNanos;
    private final long m_RoundNanos;
    private final double m_StreamSeconds;
    private final ThreadMXBean m_Threads = ManagementFactory.getThreadMXBean();
    private final NativeIoPipeManager m_Manager = new NativeIoPipeManager();

    private LinuxBenchmarks(boolean smoke) {
        m_Smoke = smoke;
        m_Rounds = smoke ? 1 : 9;
        m_WarmUpNanos = smoke ? 20_000_000L : 1_000_000_000L;
        m_RoundNanos = smoke ? 10_000_000L : 300_000_000L;
        m_StreamSeconds = smoke ? 0.3 : 5;
    }

    public static void main(String[] args) {
        LinuxBenchmarks benchmarks = new LinuxBenchmarks(Arrays.asList(args).contains("--smoke"));
        benchmarks.transactions();
        benchmarks.timeout();
        benchmarks.streams();
        benchmarks.capacity();
    }

    /**
     * Calls one at a time until the time is up (a call takes milliseconds here);
     * answers the number of calls and the nanoseconds they took.
     */
    private static long[] callFor(BooleanSupplier call, long nanos, String name) {
        long calls = 0;
        long start = System.nanoTime();
        long elapsed;
        do {
            JavaBenchmarks.require(call.getAsBoolean(), name + ": a call answered false");
            ++calls;
            elapsed = System.nanoTime() - start;
        } while (elapsed < nanos);
        return new long[] {calls, elapsed};
    }

    private static double median(List<Double> values) {
        double[] sorted = values.stream().mapToDouble(Double::doubleValue).sorted().toArray();
        int middle = sorted.length / 2;
        return sorted.length % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    }

    /** CPU of the calling thread and of the whole process, in nanoseconds. */
    private long[] cpuNow() {
        return new long[] {m_Threads.getCurrentThreadCpuTime(), EmulatedUsb.processCpuNanos()};
    }

    private int plugDevice(String behaviour, long micros) {
        return EmulatedUsb.plugDevice(SupportedDevices.vendor(0), SupportedDevices.product(0), EmulatedUsb.HID,
                64, PACKET_BYTES, PACKET_BYTES, behaviour, micros, PACKET_BYTES);
    }

    private void transactions() {
        EmulatedUsb.reset();
        NativeIoPipe echo = attachNew(plugDevice("echo", 0));
        System.out.println("Write-read on a device that echoes at once (real clock, umockdev emulation)");
        System.out.printf(Locale.ROOT, "  median of %d rounds of ~%d ms, after %d ms of warm-up; packets of %d bytes%n",
                m_Rounds, m_RoundNanos / 1_000_000, m_WarmUpNanos / 1_000_000, PACKET_BYTES);
        System.out.printf("  %-24s %12s %16s %16s%n", "call", "us/call", "thread CPU us", "process CPU us");
        for (int count : new int[] {1, 8}) {
            Packet[] write = JavaBenchmarks.packets(count, 0x11);
            Packet[] read = JavaBenchmarks.packets(count, 0);
            JavaBenchmarks.require(echo.writeReadPackets(write, read, 0), "the write-read failed");
            for (int i = 0; i < count; ++i) {
                JavaBenchmarks.require(Arrays.equals(write[i].GetRawData(), read[i].GetRawData()), "the echo differs");
            }
            String name = "writeReadPackets " + count + "+" + count;
            BooleanSupplier call = () -> echo.writeReadPackets(write, read, 0);
            callFor(call, m_WarmUpNanos, name);
            List<Double> rounds = new ArrayList<>();
            long calls = 0;
            long[] cpu = cpuNow();
            for (int round = 0; round < m_Rounds; ++round) {
                long[] done = callFor(call, m_RoundNanos, name);
                rounds.add(done[1] / (double) done[0]);
                calls += done[0];
            }
            long[] after = cpuNow();
            System.out.printf(Locale.ROOT, "  %-24s %12.1f %16.1f %16.1f%n", name,
                    median(rounds) / 1e3, (after[0] - cpu[0]) / 1e3 / calls,
                    (after[1] - cpu[1]) / 1e3 / calls);
        }
        echo.detach();
        requireClean();
    }

    private void timeout() {
        EmulatedUsb.reset();
        NativeIoPipe silent = attachNew(plugDevice("silent", 0));
        int timeoutOverride = m_Smoke ? 100 : 0;
        System.out.printf(Locale.ROOT, "%nA one-packet write-read to a silent device, %s, 3 times%n",
                m_Smoke ? "limit of 100 ms" : "default limit (2.1 s)");
        for (int run = 0; run < 3; ++run) {
            Packet[] write = JavaBenchmarks.packets(1, 0x22);
            Packet[] read = JavaBenchmarks.packets(1, 0);
            long[] cpu = cpuNow();
            long start = System.nanoTime();
            JavaBenchmarks.require(!silent.writeReadPackets(write, read, timeoutOverride), "a silent device answered");
            long elapsed = System.nanoTime() - start;
            long[] after = cpuNow();
            System.out.printf(Locale.ROOT, "  waited %.3f s; CPU: thread %.2f ms, process %.2f ms%n", elapsed / 1e9,
                    (after[0] - cpu[0]) / 1e6, (after[1] - cpu[1]) / 1e6);
        }
        silent.detach();
        requireClean();
    }

    private void streams() {
        System.out.printf(Locale.ROOT, "%nStreams polled from Java for %.1f s each; the device keeps %d reports while"
                + " no transfer asks%n", m_StreamSeconds, DEVICE_QUEUE_REPORTS);
        System.out.printf("  %8s %9s %6s %8s %11s %14s %15s%n", "rate/s", "received", "gaps", "dropped",
                "backlog", "thread us/pkt", "process us/pkt");
        for (long rate : m_Smoke ? new long[] {1000} : STREAM_RATES) {
            stream(1_000_000 / rate, rate, m_Smoke);
        }
    }

    /** The most the emulation and the back end pass: a device with a report always ready. */
    private void capacity() {
        System.out.printf(Locale.ROOT, "%nA device with a report always ready (one every 10 us), polled for %.1f s%n",
                m_StreamSeconds);
        System.out.printf("  %8s %9s %6s %8s %11s %14s %15s%n", "rate/s", "received", "gaps", "dropped",
                "backlog", "thread us/pkt", "process us/pkt");
        stream(10, 100_000, false);
    }

    /**
     * One stream; with {@code mustBeWhole} it fails unless packets came and the
     * library lost none: every number missing is a report the device dropped
     * because no transfer asked for it in time (it drops more after the last one
     * taken), which a loaded machine may cause.
     */
    private void stream(long intervalMicros, long rate, boolean mustBeWhole) {
        EmulatedUsb.reset();
        long pluggedAt = System.nanoTime();
        int device = plugDevice("stream", intervalMicros);
        NativeIoPipe pipe = attachNew(device);
        Packet packet = new Packet(PACKET_BYTES);
        long received = 0;
        long gaps = 0;
        long next = -1;
        long duration = (long) (m_StreamSeconds * 1e9);
        JavaBenchmarks.require(pipe.startContinuousRead(), "the stream did not start");
        long[] cpu = cpuNow();
        long start = System.nanoTime();
        long now = start;
        while (now - start < duration) {
            if (pipe.continuousRead(packet)) {
                long number = JavaBenchmarks.sequenceNumberOf(packet.GetRawData());
                if (next >= 0 && number != next) {
                    gaps += Math.abs(number - next);
                }
                next = number + 1;
                ++received;
            }
            now = System.nanoTime();
        }
        long[] after = cpuNow();
        JavaBenchmarks.require(pipe.stopContinuousRead(), "the stream did not stop");
        long dropped = EmulatedUsb.droppedInputReports(device);
        // The reports the device made since it was plugged, and those not handed out by the end.
        long made = (now - pluggedAt) / (intervalMicros * 1000);
        long backlog = Math.max(0, made - next);
        pipe.detach();
        requireClean();
        System.out.printf(Locale.ROOT, "  %8d %9d %6d %8d %11d %14.2f %15.2f%n", rate, received, gaps, dropped,
                backlog, (after[0] - cpu[0]) / 1e3 / Math.max(received, 1),
                (after[1] - cpu[1]) / 1e3 / Math.max(received, 1));
        if (mustBeWhole) {
            JavaBenchmarks.require(received > 0 && gaps <= dropped, "the library lost packets, or none came");
        }
    }

    private NativeIoPipe attachNew(int device) {
        EmulatedUsb.setInputQueueLimit(device, DEVICE_QUEUE_REPORTS);
        List<Integer> tokens = m_Manager.getCandidateTokens();
        JavaBenchmarks.require(tokens.size() == 1, "the emulated device brought no single pipe");
        NativeIoPipe pipe = new NativeIoPipe();
        pipe.attach(tokens.get(0));
        return pipe;
    }

    private void requireClean() {
        EmulatedUsb.reset();
        JavaBenchmarks.require(m_Manager.getCandidateTokens().isEmpty(), "a pipe outlived its device");
        String report = EmulatedUsb.leftovers();
        JavaBenchmarks.require(report.isEmpty(), "the emulated devices were not given everything back:\n" + report);
    }
}
