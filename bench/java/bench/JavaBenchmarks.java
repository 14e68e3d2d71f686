package bench;

import baseline.BaselineIoPipe;
import example.StockDevice;
import io.NativeIoPipe;
import io.NativeIoPipeManager;
import io.Packet;
import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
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
 *   <li>the peers: a 1+1 write-read of one report through this library, the
 *       baseline and JNA's three ways of calling a C function (see JnaPeers);
 *   <li>streams of 1000 and 8000 reports per second on the real clock, polled
 *       from Java: reports lost, CPU time per report and the delay of each
 *       report from the bus to Java.
 * </ul>
 *
 * With --bridge-only, and the bench's bridge-only libNativeIoPipe.so on the
 * library path, the same calls run through the real bridge over a pipe that
 * only copies: what the bridge itself adds over the baseline.
 *
 * <p>--no-peers leaves JNA out. Its dispatch library (Debian's libjnidispatch)
 * trips -Xcheck:jni as it loads, so the runs under that check leave it out.
 *
 * <p>With --smoke everything runs briefly, to show that it still works.
 */
public final class JavaBenchmarks {
    static final int PACKET_BYTES = 64;
    private static final long[] STREAM_INTERVALS_MICROS = {1000, 125};  // 1000 and 8000 per second
    // The stock stream device's endpoints (interface, number, direction, type,
    // maximum packet size, interval): interrupt IN 1 and OUT 2 of 64 bytes.
    static final int[] STREAM_ENDPOINTS = {
        0, 1, SimulatedUsb.IN, SimulatedUsb.INTERRUPT, PACKET_BYTES, 1,
        0, 2, SimulatedUsb.OUT, SimulatedUsb.INTERRUPT, PACKET_BYTES, 1};

    private final boolean m_Smoke;
    private final boolean m_Peers;
    private final SideBySide m_SideBySide;

    private JavaBenchmarks(boolean smoke, boolean peers) {
        m_Smoke = smoke;
        m_Peers = peers;
        m_SideBySide = smoke ? new SideBySide(1, 10_000_000L, 20_000_000L)
                : new SideBySide(9, 200_000_000L, 2_000_000_000L);
    }

    public static void main(String[] args) {
        List<String> options = Arrays.asList(args);
        boolean smoke = options.contains("--smoke");
        JavaBenchmarks benchmarks = new JavaBenchmarks(smoke, !options.contains("--no-peers"));
        if (options.contains("--bridge-only")) {
            benchmarks.bridgeOnly();
            return;
        }
        benchmarks.sideBySide();
        for (long intervalMicros : STREAM_INTERVALS_MICROS) {
            benchmarks.stream(smoke ? 0.5 : 5, intervalMicros);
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
        if (m_Peers) {
            JnaPeers.compare(m_SideBySide, "this library, whole stack (simulated platform)", echo);
        }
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
        if (m_Peers) {
            JnaPeers.compare(m_SideBySide, "this library, bridge only (over a copying pipe)", pipe);
        }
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
        System.out.printf(Locale.ROOT, "  ns per call, least and median of %s; packets of %d bytes%n",
                m_SideBySide.describe(), PACKET_BYTES);
        System.out.printf("  %-34s %21s %21s %21s%n", "call", "full: min, median", "baseline: min, median",
                "full/baseline");
        measure("writeReadPackets 1+1",
                () -> echo.writeReadPackets(write1, read1, 0),
                () -> baseline.writeReadPackets(write1, read1, 0));
        measure("writeReadPackets 8+8",
                () -> echo.writeReadPackets(write8, read8, 0),
                () -> baseline.writeReadPackets(write8, read8, 0));

        // Started only now: its source on this thread's run loop would
        // otherwise take part in the transactions' waits.
        require(stream.startContinuousRead(), "the stream did not start");
        Packet packet = new Packet(PACKET_BYTES);
        measure("continuousRead (packets waiting)",
                () -> stream.continuousRead(packet),
                () -> baseline.continuousRead(packet));
        require(stream.stopContinuousRead(), "the stream did not stop");
    }

    private void measure(String name, BooleanSupplier full, BooleanSupplier baseline) {
        List<SideBySide.Timed> timed = m_SideBySide.time(
                List.of(new SideBySide.Timed(name, full), new SideBySide.Timed(name, baseline)));
        SideBySide.Timed f = timed.get(0);
        SideBySide.Timed b = timed.get(1);
        System.out.printf(Locale.ROOT, "  %-34s %10.0f %10.0f %10.0f %10.0f %10.2f %10.2f%n", name, f.min(),
                f.median(), b.min(), b.median(), f.min() / b.min(), f.median() / b.median());
    }

    /**
     * A stream on the real clock, polled from Java: reports lost, CPU per
     * report, and each report's delay from its arrival at the bus to the
     * moment Java has it. The device is plugged on the virtual clock at time
     * 0 and the real clock takes over from there, so report k arrives at the
     * bus (k + 1) intervals after 0.
     */
    private void stream(double seconds, long intervalMicros) {
        SimulatedUsb.reset();
        NativeIoPipeManager manager = new NativeIoPipeManager();
        int[] device = new int[1];
        NativeIoPipe pipe = plugAndAttach(manager, () -> device[0] = SimulatedUsb.plugStream(
                StockDevice.STREAM.m_VendorId, StockDevice.STREAM.m_ProductId, intervalMicros));
        require(pipe.startContinuousRead(), "the stream did not start");
        require(SimulatedUsb.nowMicros() == 0, "time moved while the stream was set up");
        ThreadMXBean threads = ManagementFactory.getThreadMXBean();
        com.sun.management.OperatingSystemMXBean os =
                (com.sun.management.OperatingSystemMXBean) ManagementFactory.getOperatingSystemMXBean();

        Packet packet = new Packet(PACKET_BYTES);
        long received = 0;
        long gaps = 0;
        long first = -1;
        long next = -1;
        long duration = (long) (seconds * 1e6);
        // Delays of the reports that arrive once the loop has run for a while.
        long settledMicros = 100_000;
        long[] delays = new long[(int) (duration / intervalMicros) + 1];
        int delayed = 0;
        SimulatedUsb.useRealClock();
        long threadCpuStart = threads.getCurrentThreadCpuTime();
        long processCpuStart = os.getProcessCpuTime();
        long now = 0;
        while (now < duration) {
            if (pipe.continuousRead(packet)) {
                now = SimulatedUsb.nowMicros();
                long number = sequenceNumberOf(packet.GetRawData());
                if (first < 0) {
                    first = number;
                } else if (number != next) {
                    gaps += Math.abs(number - next);
                }
                next = number + 1;
                ++received;
                long arrival = (number + 1) * intervalMicros;
                if (arrival >= settledMicros && delayed < delays.length) {
                    delays[delayed++] = now - arrival;
                }
            } else {
                now = SimulatedUsb.nowMicros();
            }
        }
        long threadCpu = threads.getCurrentThreadCpuTime() - threadCpuStart;
        long processCpu = os.getProcessCpuTime() - processCpuStart;
        require(pipe.stopContinuousRead(), "the stream did not stop");
        long dropped = SimulatedUsb.droppedInputReports(device[0]);
        // Reports the device made by the end, and those not handed out yet.
        long made = now / intervalMicros;
        long undelivered = made - next;
        pipe.detach();
        SimulatedUsb.useVirtualClock();
        requireClean();

        System.out.printf(Locale.ROOT, "%nStream of %d reports per second, %d bytes each, real clock, %.1f s, polled"
                + " from Java%n", 1_000_000L / intervalMicros, PACKET_BYTES, now / 1e6);
        System.out.printf(Locale.ROOT, "  received %d (sequence numbers %d to %d), gaps %d, dropped by the device"
                + " queue %d, made but not yet handed out at the end %d%n", received, first, next - 1, gaps,
                dropped, undelivered);
        System.out.printf(Locale.ROOT, "  packets lost: %d%n", gaps + dropped);
        System.out.printf(Locale.ROOT, "  CPU: polling thread %.1f ms (%.2f us per packet), whole process %.1f ms"
                + " (%.2f us per packet)%n", threadCpu / 1e6, threadCpu / 1e3 / received, processCpu / 1e6,
                processCpu / 1e3 / received);
        long[] sorted = Arrays.copyOf(delays, delayed);
        Arrays.sort(sorted);
        if (sorted.length > 0) {
            System.out.printf(Locale.ROOT, "  delay from the bus to Java, us, over the %d reports after the first %d ms:"
                    + " min %d, median %d, 90%% %d, 99%% %d, 99.9%% %d, max %d; within 1 ms %.1f%%, within 5 ms"
                    + " %.1f%%%n", sorted.length, settledMicros / 1000, sorted[0], quantile(sorted, 0.5),
                    quantile(sorted, 0.9), quantile(sorted, 0.99), quantile(sorted, 0.999), sorted[sorted.length - 1],
                    100.0 * within(sorted, 1000), 100.0 * within(sorted, 5000));
        }
        if (m_Smoke) {
            require(received > 0 && gaps == 0, "the smoke stream lost packets or got none");
        }
    }

    private static long quantile(long[] sorted, double fraction) {
        return sorted[(int) Math.min(sorted.length - 1, Math.floor(fraction * sorted.length))];
    }

    /** The share of the delays that are at most {@code micros}. */
    private static double within(long[] delays, long micros) {
        return Arrays.stream(delays).filter(delay -> delay <= micros).count() / (double) delays.length;
    }

    /** Plugs a device and answers a pipe attached to the one new candidate it brings. */
    static NativeIoPipe plugAndAttach(NativeIoPipeManager manager, Runnable plug) {
        List<Integer> before = manager.getCandidateTokens();
        plug.run();
        List<Integer> after = manager.getCandidateTokens();
        after.removeAll(before);
        require(after.size() == 1, "the plugged device brought no pipe");
        NativeIoPipe pipe = new NativeIoPipe();
        pipe.attach(after.get(0));
        return pipe;
    }

    static Packet[] packets(int count, int fill) {
        Packet[] packets = new Packet[count];
        for (int i = 0; i < count; ++i) {
            byte[] bytes = new byte[PACKET_BYTES];
            Arrays.fill(bytes, (byte) (fill + i));
            packets[i] = new Packet(bytes);
        }
        return packets;
    }

    static long sequenceNumberOf(byte[] report) {
        return (report[0] & 0xffL) | (report[1] & 0xffL) << 8 | (report[2] & 0xffL) << 16
                | (report[3] & 0xffL) << 24;
    }

    static void requireClean() {
        String report = SimulatedUsb.accountingReport();
        require(report.isEmpty(), "the simulated platform was not given everything back:\n" + report);
    }

    static void require(boolean condition, String failure) {
        if (!condition) {
            throw new IllegalStateException(failure);
        }
    }
}
