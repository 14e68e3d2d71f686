package example;

import com.vexmoor.nativeiopipe.DeviceListener;
import com.vexmoor.nativeiopipe.NativeIoPipes;
import com.vexmoor.nativeiopipe.Pipe;
import com.vexmoor.nativeiopipe.PipeException;
import com.vexmoor.nativeiopipe.ReportStream;
import com.vexmoor.nativeiopipe.UsbDevice;
import java.io.PrintStream;
import java.time.Duration;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.stream.Collectors;

/**
 * The library at work, through its device API: it plugs the devices
 * (simulated for the Mac OS X back end, or emulated for the Linux back end),
 * lists them by name, runs a write-read transaction on each, streams from the
 * streaming device, hears a device unplugged and closes everything. On real
 * devices it opens whatever supported devices are plugged in, says why one
 * cannot be opened, and runs a write-read on each of the others.
 */
public final class ExampleApp {
    /** Exit code of a command line that cannot be run. */
    static final int EXIT_USAGE = 2;
    /** Exit code when the library did not do what the example shows. */
    static final int EXIT_FAILED = 1;

    private static final long NANOS_PER_SECOND = 1_000_000_000L;
    // The events come within the event thread's 250 ms; only a fault waits this long.
    private static final long EVENT_WAIT_SECONDS = 5;

    /** One plugged device and its open pipe; a real device has no stock kind. */
    private static final class Plugged {
        final StockDevice m_Kind;
        final String m_Name;
        final int m_BusId;
        final UsbDevice m_Device;
        final Pipe m_Pipe;

        Plugged(StockDevice kind, String name, int busId, UsbDevice device) throws PipeException {
            m_Kind = kind;
            m_Name = name;
            m_BusId = busId;
            m_Device = device;
            m_Pipe = device.open();
        }

        boolean streams() {
            return m_Kind != null && m_Kind.streams();
        }

        int outputReportSize() {
            return m_Pipe.device().outputReportSize();
        }

        int inputReportSize() {
            return m_Pipe.device().inputReportSize();
        }
    }

    private final Options m_Options;
    private final DeviceBus m_Bus;
    private final PrintStream m_Out;
    private final boolean m_LiveProgress;
    private final List<Plugged> m_Plugged = new ArrayList<>();
    private boolean m_Failed;

    private ExampleApp(Options options, PrintStream out, boolean liveProgress) {
        m_Options = options;
        m_Bus = options.bus();
        m_Out = out;
        m_LiveProgress = liveProgress;
    }

    public static void main(String[] args) {
        System.exit(run(args, System.out, System.err, System.console() != null));
    }

    /**
     * Runs the example with its output on {@code out}; a live progress line
     * rewrites itself in place when {@code liveProgress}. Answers the exit code.
     */
    static int run(String[] args, PrintStream out, PrintStream err, boolean liveProgress) {
        Options options;
        try {
            options = Options.parse(args);
        } catch (Options.UsageException e) {
            err.println("run-example: " + e.getMessage());
            err.println("run-example: --help lists the options");
            return EXIT_USAGE;
        }
        if (options.m_Help) {
            out.print(Options.USAGE);
            return 0;
        }
        return new ExampleApp(options, out, liveProgress).run();
    }

    private int run() {
        m_Out.println("libNativeIoPipe example: " + m_Bus.describe(m_Options.m_Devices.size()));
        try (NativeIoPipes pipes = NativeIoPipes.open()) {
            if (m_Bus.canPlug() ? plugDevices(pipes) : findPluggedDevices(pipes)) {
                listDevices();
                writeReadOnEach();
                if (m_Bus.canPlug()) {
                    stream();
                    hotUnplug(pipes);
                }
            }
            section("Close");
        }
        closed();
        m_Out.println(m_Failed ? "FAILED" : "done");
        return m_Failed ? EXIT_FAILED : 0;
    }

    private boolean plugDevices(NativeIoPipes pipes) {
        section("Plugging devices (each enumeration finds one device more)");
        List<UsbDevice> known = new ArrayList<>();
        for (StockDevice kind : m_Options.m_Devices) {
            int busId = m_Bus.plug(kind);
            List<UsbDevice> found = pipes.devices();
            List<UsbDevice> added = new ArrayList<>(found);
            added.removeAll(known);
            if (added.size() != 1 || !found.containsAll(known)) {
                fail(String.format(Locale.ROOT, "after plugging %s the library finds %s, expected %s and one more",
                        kind.m_Name, found, known));
                return false;
            }
            UsbDevice device = added.get(0);
            try {
                m_Plugged.add(new Plugged(kind, kind.m_Name, busId, device));
            } catch (PipeException e) {
                fail(e.reason() + ": " + e.getMessage());
                return false;
            }
            known.add(device);
            m_Out.printf(Locale.ROOT, "  %-10s  %s%n  %-10s  %s%n", kind.m_Name, device, "", kind.m_Description);
        }
        return true;
    }

    /** Opens the supported devices plugged in by hand, or says why not; false when none opens. */
    private boolean findPluggedDevices(NativeIoPipes pipes) {
        section("Supported devices plugged in");
        List<UsbDevice> found = pipes.devices();
        for (UsbDevice device : found) {
            String name = "device " + (m_Plugged.size() + 1);
            try {
                m_Plugged.add(new Plugged(null, name, 0, device));
                m_Out.printf(Locale.ROOT, "  %-10s  %s%n", name, device);
            } catch (PipeException e) {
                m_Out.printf(Locale.ROOT, "  %-10s  %s%n  %-10s  cannot be opened: %s%n", "", device, "", e.reason());
            }
        }
        if (found.isEmpty()) {
            fail("no supported device is plugged in");
        } else if (m_Plugged.isEmpty()) {
            fail("no supported device can be opened (ACCESS_DENIED: see the udev rule in the README)");
        }
        return !m_Plugged.isEmpty();
    }

    private void listDevices() {
        section("Devices");
        m_Out.println("  out bytes  in bytes  device");
        for (Plugged plugged : m_Plugged) {
            m_Out.printf(Locale.ROOT, "  %9d  %8d  %s%n", plugged.outputReportSize(), plugged.inputReportSize(),
                    plugged.m_Name);
        }
    }

    private void writeReadOnEach() {
        int count = m_Options.m_PacketCount;
        // As long as the library's own default: 2 s and 0.1 s per reply.
        Duration limit = Duration.ofMillis(2000 + 100L * count);
        section(String.format(Locale.ROOT, "Write-read transactions: %d packet(s) out, %d back", count, count));
        for (int d = 0; d < m_Plugged.size(); ++d) {
            Plugged plugged = m_Plugged.get(d);
            byte[][] write = new byte[count][plugged.outputReportSize()];
            for (int i = 0; i < count; ++i) {
                for (int j = 0; j < write[i].length; ++j) {
                    write[i][j] = (byte) (0x10 * (d + 1) + i + j);
                }
            }
            m_Out.printf(Locale.ROOT, "  %-10s  sent     %s%n", plugged.m_Name, describe(write));
            long start = m_Bus.nowNanos();
            byte[][] read;
            try {
                read = plugged.m_Pipe.writeRead(write, count, limit);
            } catch (PipeException e) {
                fail(String.format(Locale.ROOT, "the write-read on %s failed with %s: %s", plugged.m_Name,
                        e.reason(), e.getMessage()));
                continue;
            }
            long roundTrip = m_Bus.nowNanos() - start;
            m_Out.printf(Locale.ROOT, "  %-10s  received %s%n", "", describe(read));
            m_Out.printf(Locale.ROOT, "  %-10s  round trip %.3f ms, %s%n", "", roundTrip / 1e6, verdict(plugged, write, read));
        }
    }

    private String verdict(Plugged plugged, byte[][] write, byte[][] read) {
        if (plugged.m_Kind == null) {
            return "a reply for every packet";
        }
        if (plugged.streams()) {
            return String.format(Locale.ROOT, "stream reports #%d to #%d (this device streams, it does not echo)",
                    SequenceTracker.sequenceNumberOf(read[0]), SequenceTracker.sequenceNumberOf(read[read.length - 1]));
        }
        for (int i = 0; i < write.length; ++i) {
            if (!isEcho(write[i], read[i])) {
                fail(String.format(Locale.ROOT, "packet %d from %s is not the echo of packet %d", i,
                        plugged.m_Name, i));
                return "NOT an echo";
            }
        }
        return "every packet echoed";
    }

    /** The reply holds what was sent, cut or padded with zeros to the input size. */
    private static boolean isEcho(byte[] sent, byte[] received) {
        for (int i = 0; i < received.length; ++i) {
            if (received[i] != (i < sent.length ? sent[i] : 0)) {
                return false;
            }
        }
        return true;
    }

    private void stream() {
        Plugged streaming = m_Plugged.stream().filter(Plugged::streams).findFirst().orElse(null);
        if (streaming == null) {
            section("Continuous read: skipped, no streaming device is plugged");
            return;
        }
        section(String.format(Locale.ROOT, "Continuous read from %s for %.1f s", streaming.m_Name,
                m_Options.m_StreamSeconds));
        SequenceTracker tracker = new SequenceTracker();
        long duration = (long) (m_Options.m_StreamSeconds * NANOS_PER_SECOND);
        long progressEvery = m_LiveProgress ? NANOS_PER_SECOND / 4 : NANOS_PER_SECOND;
        long start = m_Bus.nowNanos();
        long nextProgress = start + progressEvery;
        long now = start;
        try (ReportStream reports = streaming.m_Pipe.stream()) {
            while (now - start < duration) {
                // One poll: it waits up to 10 ms for a report.
                byte[] report = reports.take(Duration.ZERO);
                if (report != null) {
                    tracker.add(SequenceTracker.sequenceNumberOf(report));
                }
                now = m_Bus.nowNanos();
                if (now >= nextProgress) {
                    progress(tracker, now - start, false);
                    nextProgress += progressEvery;
                }
            }
        } catch (PipeException e) {
            fail("the stream failed with " + e.reason() + ": " + e.getMessage());
            return;
        }
        progress(tracker, now - start, true);
        m_Out.printf(Locale.ROOT, "  summary: %d packets in %.2f s (%.0f per second), lost %d, out of order %d%n",
                tracker.packets(), seconds(now - start), tracker.packets() / seconds(now - start),
                tracker.lost(), tracker.outOfOrder());
    }

    private void progress(SequenceTracker tracker, long elapsed, boolean last) {
        String line = String.format(Locale.ROOT, "  %6.2f s  %7d packets  %6.0f per second  lost %d  out of order %d",
                seconds(elapsed), tracker.packets(), tracker.packets() / seconds(elapsed), tracker.lost(),
                tracker.outOfOrder());
        if (m_LiveProgress) {
            m_Out.print("\r" + line + (last ? "\n" : ""));
            m_Out.flush();
        } else if (!last) {
            m_Out.println(line);
        }
    }

    private void hotUnplug(NativeIoPipes pipes) {
        Plugged victim = m_Plugged.get(0);
        section(String.format(Locale.ROOT, "Hot-unplug of %s", victim.m_Name));
        BlockingQueue<String> heard = new LinkedBlockingQueue<>();
        DeviceListener listener = new DeviceListener() {
            @Override
            public void attached(UsbDevice device) {
                heard.add("attached " + device);
            }

            @Override
            public void detached(UsbDevice device) {
                heard.add((device.equals(victim.m_Device) ? "detached " : "detached another device, ") + device);
            }
        };
        pipes.addDeviceListener(listener);
        m_Bus.unplug(victim.m_BusId);
        try {
            String event = heard.poll(EVENT_WAIT_SECONDS, TimeUnit.SECONDS);
            if (event == null) {
                fail("no listener heard of the unplug");
            } else {
                m_Out.println("  heard: " + event);
            }
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            fail("interrupted while waiting to hear of the unplug");
        }
        pipes.removeDeviceListener(listener);

        List<UsbDevice> found = pipes.devices();
        List<String> names = new ArrayList<>();
        for (Plugged plugged : m_Plugged) {
            if (found.contains(plugged.m_Device)) {
                names.add(plugged.m_Name);
            }
        }
        m_Out.printf(Locale.ROOT, "  the next enumeration finds %s%n", names.isEmpty() ? "no device" : String.join(", ", names));
        if (found.contains(victim.m_Device)) {
            fail("the unplugged device is still found");
        }
        try {
            victim.m_Pipe.writeRead(new byte[][] {new byte[victim.outputReportSize()]}, 1, Duration.ofSeconds(1));
            fail("a write-read on the unplugged device succeeded");
        } catch (PipeException e) {
            m_Out.printf(Locale.ROOT, "  a write-read on %s now fails: %s%n", victim.m_Name, e.reason());
        }
    }

    /** What closing the instance gave back. */
    private void closed() {
        long open = m_Plugged.stream().filter(p -> p.m_Pipe.isOpen()).count();
        m_Out.printf(Locale.ROOT, "  closed %s%n", m_Plugged.isEmpty() ? "nothing"
                : m_Plugged.stream().map(p -> p.m_Name).collect(Collectors.joining(", ")));
        if (open > 0) {
            fail(open + " pipe(s) still open");
        }
        String report = m_Bus.leftovers();
        if (report.isEmpty()) {
            m_Out.println("  " + m_Bus.givenBackLine());
        } else {
            fail("the devices did not get everything back:\n" + report.strip());
        }
    }

    private void section(String title) {
        m_Out.println();
        m_Out.println(title);
    }

    private void fail(String message) {
        m_Failed = true;
        m_Out.println("  FAILURE: " + message);
    }

    /** The first bytes of the first packet, and how many packets of how many bytes. */
    private static String describe(byte[][] packets) {
        byte[] first = packets[0];
        StringBuilder text = new StringBuilder();
        for (int i = 0; i < Math.min(8, first.length); ++i) {
            text.append(String.format(Locale.ROOT, "%02x ", first[i]));
        }
        return text.append(String.format(Locale.ROOT, "... (%d x %d bytes)", packets.length, first.length)).toString();
    }

    private static double seconds(long nanos) {
        return nanos / (double) NANOS_PER_SECOND;
    }
}
