package example;

import io.NativeIoPipe;
import io.NativeIoPipeManager;
import io.Packet;
import java.io.PrintStream;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.stream.Collectors;

/**
 * The library at work: it plugs the devices (simulated for the Mac OS X back
 * end, or emulated for the Linux back end), lists the candidate pipes, runs a
 * write-read transaction on each, streams from the streaming device, unplugs
 * a device and detaches every pipe. On real devices it takes the pipes of
 * whatever supported devices are plugged in and runs a write-read on each.
 */
public final class ExampleApp {
    /** Exit code of a command line that cannot be run. */
    static final int EXIT_USAGE = 2;
    /** Exit code when the library did not do what the example shows. */
    static final int EXIT_FAILED = 1;

    private static final long NANOS_PER_SECOND = 1_000_000_000L;

    /** One plugged device and the pipe attached to it; a real device has no stock kind. */
    private static final class Plugged {
        final StockDevice m_Device;
        final String m_Name;
        final int m_BusId;
        final int m_Token;
        final NativeIoPipe m_Pipe = new NativeIoPipe();

        Plugged(StockDevice device, String name, int busId, int token) {
            m_Device = device;
            m_Name = name;
            m_BusId = busId;
            m_Token = token;
            m_Pipe.attach(token);
        }

        boolean streams() {
            return m_Device != null && m_Device.streams();
        }
    }

    private final Options m_Options;
    private final DeviceBus m_Bus;
    private final PrintStream m_Out;
    private final boolean m_LiveProgress;
    private final NativeIoPipeManager m_Manager = new NativeIoPipeManager();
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
        if (m_Bus.canPlug() ? plugDevices() : findPluggedDevices()) {
            listCandidates();
            writeReadOnEach();
            if (m_Bus.canPlug()) {
                stream();
                hotUnplug();
            }
        }
        detachAll();
        m_Out.println(m_Failed ? "FAILED" : "done");
        return m_Failed ? EXIT_FAILED : 0;
    }

    private boolean plugDevices() {
        section("Plugging devices (each enumeration offers one pipe more)");
        List<Integer> known = new ArrayList<>();
        for (StockDevice device : m_Options.m_Devices) {
            int busId = m_Bus.plug(device);
            List<Integer> tokens = m_Manager.getCandidateTokens();
            List<Integer> added = new ArrayList<>(tokens);
            added.removeAll(known);
            if (added.size() != 1 || !tokens.containsAll(known)) {
                fail(String.format(Locale.ROOT, "after plugging %s the library offers tokens %s, expected %s and one more",
                        device.m_Name, tokens, known));
                return false;
            }
            Plugged plugged = new Plugged(device, device.m_Name, busId, added.get(0));
            m_Plugged.add(plugged);
            known.add(plugged.m_Token);
            m_Out.printf(Locale.ROOT, "  %-10s  vendor %04x product %04x  ->  pipe token %d  (%s)%n", device.m_Name,
                    device.m_VendorId, device.m_ProductId, plugged.m_Token, device.m_Description);
        }
        return true;
    }

    /** The pipes of the supported devices plugged in by hand; false when there is none. */
    private boolean findPluggedDevices() {
        section("Supported devices plugged in");
        List<Integer> tokens = m_Manager.getCandidateTokens();
        for (int token : tokens) {
            m_Plugged.add(new Plugged(null, "device " + (m_Plugged.size() + 1), 0, token));
        }
        if (tokens.isEmpty()) {
            fail("no supported device is plugged in, or none may be opened (see the udev rule in the README)");
            return false;
        }
        m_Out.printf(Locale.ROOT, "  %d pipe(s): tokens %s%n", tokens.size(), join(tokens));
        return true;
    }

    private void listCandidates() {
        section("Candidate pipes");
        m_Out.println("  token  out bytes  in bytes  device");
        for (int token : m_Manager.getCandidateTokens()) {
            Plugged plugged = pluggedWith(token);
            m_Out.printf(Locale.ROOT, "  %5d  %9d  %8d  %s%n", token, plugged.m_Pipe.getOutputPacketSize(),
                    plugged.m_Pipe.getInputPacketSize(), plugged.m_Name);
        }
    }

    private void writeReadOnEach() {
        int count = m_Options.m_PacketCount;
        section(String.format(Locale.ROOT, "Write-read transactions: %d packet(s) out, %d back", count, count));
        for (int d = 0; d < m_Plugged.size(); ++d) {
            Plugged plugged = m_Plugged.get(d);
            Packet[] write = new Packet[count];
            Packet[] read = new Packet[count];
            for (int i = 0; i < count; ++i) {
                byte[] bytes = new byte[plugged.m_Pipe.getOutputPacketSize()];
                for (int j = 0; j < bytes.length; ++j) {
                    bytes[j] = (byte) (0x10 * (d + 1) + i + j);
                }
                write[i] = new Packet(bytes);
                read[i] = new Packet(plugged.m_Pipe.getInputPacketSize());
            }
            long start = m_Bus.nowNanos();
            boolean answered = plugged.m_Pipe.writeReadPackets(write, read, 0);
            long roundTrip = m_Bus.nowNanos() - start;
            m_Out.printf(Locale.ROOT, "  %-10s  sent     %s%n", plugged.m_Name, describe(write));
            if (!answered) {
                fail(String.format(Locale.ROOT, "the write-read on %s answered false", plugged.m_Name));
                continue;
            }
            m_Out.printf(Locale.ROOT, "  %-10s  received %s%n", "", describe(read));
            m_Out.printf(Locale.ROOT, "  %-10s  round trip %.3f ms, %s%n", "", roundTrip / 1e6, verdict(plugged, write, read));
        }
    }

    private String verdict(Plugged plugged, Packet[] write, Packet[] read) {
        if (plugged.m_Device == null) {
            return "a reply for every packet";
        }
        if (plugged.streams()) {
            return String.format(Locale.ROOT, "stream reports #%d to #%d (this device streams, it does not echo)",
                    SequenceTracker.sequenceNumberOf(read[0].GetRawData()),
                    SequenceTracker.sequenceNumberOf(read[read.length - 1].GetRawData()));
        }
        for (int i = 0; i < write.length; ++i) {
            if (!isEcho(write[i].GetRawData(), read[i].GetRawData())) {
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
        section(String.format(Locale.ROOT, "Continuous read from %s (token %d) for %.1f s",
                streaming.m_Name, streaming.m_Token, m_Options.m_StreamSeconds));
        NativeIoPipe pipe = streaming.m_Pipe;
        if (!pipe.startContinuousRead()) {
            fail("the continuous read did not start");
            return;
        }
        SequenceTracker tracker = new SequenceTracker();
        Packet packet = new Packet(pipe.getInputPacketSize());
        long duration = (long) (m_Options.m_StreamSeconds * NANOS_PER_SECOND);
        long progressEvery = m_LiveProgress ? NANOS_PER_SECOND / 4 : NANOS_PER_SECOND;
        long start = m_Bus.nowNanos();
        long nextProgress = start + progressEvery;
        long now = start;
        while (now - start < duration) {
            if (pipe.continuousRead(packet)) {
                tracker.add(SequenceTracker.sequenceNumberOf(packet.GetRawData()));
            }
            now = m_Bus.nowNanos();
            if (now >= nextProgress) {
                progress(tracker, now - start, false);
                nextProgress += progressEvery;
            }
        }
        if (!pipe.stopContinuousRead()) {
            fail("the continuous read did not stop");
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

    private void hotUnplug() {
        Plugged victim = m_Plugged.get(0);
        section(String.format(Locale.ROOT, "Hot-unplug of %s (token %d)", victim.m_Name, victim.m_Token));
        m_Bus.unplug(victim.m_BusId);
        List<Integer> tokens = m_Manager.getCandidateTokens();
        m_Out.printf(Locale.ROOT, "  the next enumeration offers %s%n", tokens.isEmpty() ? "no pipe" : "tokens " + join(tokens));
        if (tokens.contains(victim.m_Token)) {
            fail("the unplugged device's pipe is still offered");
        } else {
            m_Out.printf(Locale.ROOT, "  token %d is gone%n", victim.m_Token);
        }
        Packet[] write = {new Packet(victim.m_Pipe.getOutputPacketSize())};
        Packet[] read = {new Packet(victim.m_Pipe.getInputPacketSize())};
        boolean answered = victim.m_Pipe.writeReadPackets(write, read, 0);
        m_Out.printf(Locale.ROOT, "  a write-read on token %d now answers %b%n", victim.m_Token, answered);
        if (answered) {
            fail("a write-read on the unplugged device succeeded");
        }
    }

    private void detachAll() {
        section("Detach");
        for (Plugged plugged : m_Plugged) {
            plugged.m_Pipe.detach();
        }
        m_Out.printf(Locale.ROOT, "  detached %s%n", m_Plugged.isEmpty() ? "nothing"
                : "tokens " + join(m_Plugged.stream().map(p -> p.m_Token).collect(Collectors.toList())));
        String report = m_Bus.leftovers();
        if (report.isEmpty()) {
            m_Out.println("  " + m_Bus.givenBackLine());
        } else {
            fail("the devices did not get everything back:\n" + report.strip());
        }
    }

    private Plugged pluggedWith(int token) {
        return m_Plugged.stream().filter(p -> p.m_Token == token).findFirst().orElseThrow();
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
    private static String describe(Packet[] packets) {
        byte[] first = packets[0].GetRawData();
        StringBuilder text = new StringBuilder();
        for (int i = 0; i < Math.min(8, first.length); ++i) {
            text.append(String.format(Locale.ROOT, "%02x ", first[i]));
        }
        return text.append(String.format(Locale.ROOT, "... (%d x %d bytes)", packets.length, first.length)).toString();
    }

    private static String join(List<Integer> values) {
        return values.stream().map(String::valueOf).collect(Collectors.joining(", "));
    }

    private static double seconds(long nanos) {
        return nanos / (double) NANOS_PER_SECOND;
    }
}
