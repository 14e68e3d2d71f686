package bench;

import baseline.BaselineIoPipe;
import example.StockDevice;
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
import sim.SimulatedUsb;

/**
 * The library's natives measured from Java, in one virtual machine:
 *
 * <ul>
 *   <li>write-read transactions and continuous reads through the whole stack
 *       (bridge, back end, simulated platform with zero-latency devices on
 *       the virtual clock), call for call against a baseline native that does
 *       only the work no bridge can avoid for the same packets;
 *   <li>a stream of 8000 reports per second on the real clock, polled from
 *       Java: reports lost and CPU time per report.
 * </ul>
 *
 * With --bridge-only, and the bench's bridge-only libNativeIoPipe.so on the
 * library path, the same calls run through the real bridge over a pipe that
 * only copies: what the bridge itself adds over the baseline.
 *
 * <p>With --smoke everything runs briefly, to show that it still works.
 */
public final class JavaBenchmarks {
    private static final int PACKET_BYTES = 64;
    private static final long STREAM_INTERVAL_MICROS = 125;  // 8000 per second
    // The stock stream device's endpoints (interface, number, direction, type,
    // maximum packet size, interval): interrupt IN 1 and OUT 2 of 64 bytes.
    private static final int[] STREAM_ENDPOINTS = {
        0, 1, SimulatedUsb.IN, SimulatedUsb.INTERRUPT, PACKET_BYTES, 1,
        0, 2, SimulatedUsb.OUT, SimulatedUsb.INTERRUPT, PACKET_BYTES, 1};

    private final boolean m_Smoke;
    private final int m_Rounds;
    private final long m_WarmUpNanos;
    private final long m_RoundNanos;

    private JavaBenchmarks(boolean smoke) {
        m_Smoke = smoke;
        m_Rounds = smoke ? 1 : 9;
        m_WarmUpNanos = smoke ? 20_000_000L : 2_000_000_000L;
        m_RoundNanos = smoke ? 10_000_000L : 200_000_000L;
    }

    public static void main(String[] args) {
        List<String> options = Arrays.asList(args);
        boolean smoke = options.contains("--smoke");
        JavaBenchmarks benchmarks = new JavaBenchmarks(smoke);
        if (options.contains("--bridge-only")) {
            benchmarks.bridgeOnly();
            return;
        }
        benchmarks.sideBySide();
        benchmarks.stream(smoke ? 0.5 : 5);
    }

    /** One measured case: median nanoseconds per call over the rounds. */
    private static final class Case {
        final String m_Name;
        final BooleanSupplier m_Full;
        final BooleanSupplier m_Baseline;
        final List<Double> m_FullRounds = new ArrayList<>();
        final List<Double> m_BaselineRounds = new ArrayList<>();

        Case(String name, BooleanSupplier full, BooleanSupplier baseline) {
            m_Name = name;
            m_Full = full;
            m_Baseline = baseline;
        }
    }

    /** The full library on zero-latency simulated devices, beside the baseline. */
    private void sideBySide() {
        SimulatedUsb.reset();
        NativeIoPipeManager manager = new NativeIoPipeManager();
        NativeIoPipe echo = plugAndAttach(manager, () -> SimulatedUsb.plugEcho64(
                StockDevice.ECHO64.m_VendorId, StockDevice.ECHO64.m_ProductId, 0));
        NativeIoPipe stream = plugAndAttach(manager, () -> SimulatedUsb.plugDevice(
                StockDevice.STREAM.m_VendorId, StockDevice.STREAM.m_ProductId, 1, 64, STREAM_ENDPOINTS,
                "streamOnDemand", 0, PACKET_BYTES));
        compare("Whole stack (bridge, back end, simulated platform; virtual clock, zero-latency devices)",
                echo, stream);
        echo.detach();
        stream.detach();
        requireClean();
    }

    /** The bridge over a pipe that only copies (run with the bench's bridge-only library). */
    private void bridgeOnly() {
        List<Integer> tokens = new NativeIoPipeManager().getCandidateTokens();
        require(tokens.size() == 1, "the bridge-only library offers no single pipe; is it on java.library.path?");
        NativeIoPipe pipe = new NativeIoPipe();
        pipe.attach(tokens.get(0));
        compare("Bridge only (the real bridge over a pipe that only copies)", pipe, pipe);
        pipe.detach();
    }

    private void compare(String title, NativeIoPipe echo, NativeIoPipe stream) {
        BaselineIoPipe baseline = new BaselineIoPipe();
        Packet[] write1 = packets(1, 0x11);
        Packet[] read1 = packets(1, 0);
        Packet[] write8 = packets(8, 0x22);
        Packet[] read8 = packets(8, 0);
        require(echo.writeReadPackets(write8, read8, 0), "the 8+8 write-read failed");
        for (int i = 0; i < 8; ++i) {
            require(Arrays.equals(write8[i].GetRawData(), read8[i].GetRawData()), "the echo differs");
        }

        System.out.println(title);
        System.out.printf(Locale.ROOT, "  median of %d rounds of ~%d ms each, after %d ms of warm-up per case;"
                + " packets of %d bytes%n", m_Rounds, m_RoundNanos / 1_000_000, m_WarmUpNanos / 1_000_000,
                PACKET_BYTES);
        System.out.printf("  %-34s %14s %14s %14s%n", "call", "full ns/call", "baseline ns", "full/baseline");
        measure(new Case("writeReadPackets 1+1",
                () -> echo.writeReadPackets(write1, read1, 0),
                () -> baseline.writeReadPackets(write1, read1, 0)));
        measure(new Case("writeReadPackets 8+8",
                () -> echo.writeReadPackets(write8, read8, 0),
                () -> baseline.writeReadPackets(write8, read8, 0)));

        // Started only now: its source on this thread's run loop would
        // otherwise take part in the transactions' waits.
        require(stream.startContinuousRead(), "the stream did not start");
        Packet packet = new Packet(PACKET_BYTES);
        measure(new Case("continuousRead (packets waiting)",
                () -> stream.continuousRead(packet),
                () -> baseline.continuousRead(packet)));
        require(stream.stopContinuousRead(), "the stream did not stop");
    }

    private void measure(Case c) {
        runFor(c.m_Full, m_WarmUpNanos, c.m_Name);
        runFor(c.m_Baseline, m_WarmUpNanos, c.m_Name);
        // Rounds alternate, so that drifts of the machine touch both alike.
        for (int round = 0; round < m_Rounds; ++round) {
            c.m_FullRounds.add(runFor(c.m_Full, m_RoundNanos, c.m_Name));
            c.m_BaselineRounds.add(runFor(c.m_Baseline, m_RoundNanos, c.m_Name));
        }
        double full = median(c.m_FullRounds);
        double base = median(c.m_BaselineRounds);
        System.out.printf(Locale.ROOT, "  %-34s %14.0f %14.0f %14.2f%n", c.m_Name, full, base, full / base);
    }

    /** Calls until the time is up, in batches; answers nanoseconds per call. */
    private static double runFor(BooleanSupplier call, long nanos, String name) {
        long calls = 0;
        long start = System.nanoTime();
        long elapsed;
        do {
            for (int i = 0; i < 256; ++i) {
                if (!call.getAsBoolean()) {
                    throw new IllegalStateException(name + ": a call answered false");
                }
            }
            calls += 256;
            elapsed = System.nanoTime() - start;
        } while (elapsed < nanos);
        return elapsed / (double) calls;
    }

    private void stream(double seconds) {
        SimulatedUsb.reset();
        SimulatedUsb.useRealClock();
        NativeIoPipeManager manager = new NativeIoPipeManager();
        int[] device = new int[1];
        NativeIoPipe pipe = plugAndAttach(manager, () -> device[0] = SimulatedUsb.plugStream(
                StockDevice.STREAM.m_VendorId, StockDevice.STREAM.m_ProductId, STREAM_INTERVAL_MICROS));
        ThreadMXBean threads = ManagementFactory.getThreadMXBean();
        com.sun.management.OperatingSystemMXBean os =
                (com.sun.management.OperatingSystemMXBean) ManagementFactory.getOperatingSystemMXBean();

        Packet packet = new Packet(PACKET_BYTES);
        long received = 0;
        long gaps = 0;
        long first = -1;
        long next = -1;
        long duration = (long) (seconds * 1e9);
        require(pipe.startContinuousRead(), "the stream did not start");
        long threadCpuStart = threads.getCurrentThreadCpuTime();
        long processCpuStart = os.getProcessCpuTime();
        long start = SimulatedUsb.nowMicros() * 1000;
        long now = start;
        while (now - start < duration) {
            if (pipe.continuousRead(packet)) {
                long number = sequenceNumberOf(packet.GetRawData());
                if (first < 0) {
                    first = number;
                } else if (number != next) {
                    gaps += Math.abs(number - next);
                }
                next = number + 1;
                ++received;
            }
            now = SimulatedUsb.nowMicros() * 1000;
        }
        long threadCpu = threads.getCurrentThreadCpuTime() - threadCpuStart;
        long processCpu = os.getProcessCpuTime() - processCpuStart;
        require(pipe.stopContinuousRead(), "the stream did not stop");
        long dropped = SimulatedUsb.droppedInputReports(device[0]);
        // Reports the device made by the end, and those not handed out yet.
        long made = now / (STREAM_INTERVAL_MICROS * 1000);
        long undelivered = made - next;
        pipe.detach();
        requireClean();

        System.out.printf(Locale.ROOT, "%nStream of %d reports per second, %d bytes each, real clock, %.1f s, polled"
                + " from Java%n", 1_000_000L / STREAM_INTERVAL_MICROS, PACKET_BYTES, (now - start) / 1e9);
        System.out.printf(Locale.ROOT, "  received %d (sequence numbers %d to %d), gaps %d, dropped by the device"
                + " queue %d, made but not yet handed out at the end %d%n", received, first, next - 1, gaps,
                dropped, undelivered);
        System.out.printf(Locale.ROOT, "  packets lost: %d%n", gaps + dropped);
        System.out.printf(Locale.ROOT, "  CPU: polling thread %.1f ms (%.2f us per packet), whole process %.1f ms"
                + " (%.2f us per packet)%n", threadCpu / 1e6, threadCpu / 1e3 / received, processCpu / 1e6,
                processCpu / 1e3 / received);
        if (m_Smoke) {
            require(received > 0 && gaps == 0, "the smoke stream lost packets or got none");
        }
    }

    /** Plugs a device and answers a pipe attached to the one new candidate it brings. */
    private static NativeIoPipe plugAndAttach(NativeIoPipeManager manager, Runnable plug) {
        List<Integer> before = manager.getCandidateTokens();
        plug.run();
        List<Integer> after = manager.getCandidateTokens();
        after.removeAll(before);
        require(after.size() == 1, "the plugged device brought no pipe");
        NativeIoPipe pipe = new NativeIoPipe();
        pipe.attach(after.get(0));
        return pipe;
    }

    private static Packet[] packets(int count, int fill) {
        Packet[] packets = new Packet[count];
        for (int i = 0; i < count; ++i) {
            byte[] bytes = new byte[PACKET_BYTES];
            Arrays.fill(bytes, (byte) (fill + i));
            packets[i] = new Packet(bytes);
        }
        return packets;
    }

    private static long sequenceNumberOf(byte[] report) {
        return (report[0] & 0xffL) | (report[1] & 0xffL) << 8 | (report[2] & 0xffL) << 16
                | (report[3] & 0xffL) << 24;
    }

    private static double median(List<Double> values) {
        double[] sorted = values.stream().mapToDouble(Double::doubleValue).sorted().toArray();
        int middle = sorted.length / 2;
        return sorted.length % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    }

    private static void requireClean() {
        String report = SimulatedUsb.accountingReport();
        require(report.isEmpty(), "the simulated platform was not given everything back:\n" + report);
    }

    private static void require(boolean condition, String failure) {
        if (!condition) {
            throw new IllegalStateException(failure);
        }
    }
}
