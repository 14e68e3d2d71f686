package reliability;

import static reliability.RealLibraryTest.PRODUCT_A;
import static reliability.RealLibraryTest.PRODUCT_B;
import static reliability.RealLibraryTest.VENDOR_A;
import static reliability.RealLibraryTest.VENDOR_B;
import static reliability.RealLibraryTest.numbered;

import io.NativeIoPipe;
import io.NativeIoPipeManager;
import io.Packet;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.function.Supplier;
import sim.SimulatedUsb;
import testsupport.StreamReports;

/**
 * The session the sweeps through Java repeat: plug a SET_REPORT device and a
 * streaming device, both of one interface class (so the library takes one of
 * its routes, through the HID device or the USB interface), enumerate, attach both, a write-read on each (over
 * SET_REPORT and over interrupt OUT), one that times out, a stream with
 * writes in the middle of it, detach, all of it once more, unplug. Every
 * answer is judged: success with exactly the right bytes (stream reports
 * whole and in order) or failure by the result; anything else, a wait past a
 * step's limit and any exception reaching Java (but an allowed
 * OutOfMemoryError) is a problem.
 */
final class JvmSession {
    private final NativeIoPipeManager m_Manager;
    private final boolean m_OutOfMemoryAllowed;
    private final int m_InterfaceClass;

    JvmSession(NativeIoPipeManager manager, boolean outOfMemoryAllowed) {
        this(manager, outOfMemoryAllowed, SimulatedUsb.HID);
    }

    JvmSession(NativeIoPipeManager manager, boolean outOfMemoryAllowed, int interfaceClass) {
        m_Manager = manager;
        m_OutOfMemoryAllowed = outOfMemoryAllowed;
        m_InterfaceClass = interfaceClass;
    }

    private static final int STREAM_READS = 5;  // on each side of the writes during the stream
    private static final int REPORT_MICROS = 1000;

    /** What one session saw: its problems, and the steps that failed by their result. */
    static final class Run {
        final List<String> problems = new ArrayList<>();
        final List<String> failedSteps = new ArrayList<>();
        /** An OutOfMemoryError reached Java and ended the session. */
        boolean outOfMemory;
        /** The echo device's answers to every report sent to it. */
        final Set<String> answers = new HashSet<>();
        /**
         * After an exchange failed half-way, the device's late answer to it may
         * be the first input of the next one: any whole answer to a report
         * sent is right then.
         */
        boolean anExchangeFailed;

        void failed(String step) {
            failedSteps.add(step);
        }

        void sent(byte[] report, int answerSize) {
            answers.add(Arrays.toString(Arrays.copyOf(report, answerSize)));
        }

        boolean isAnswer(byte[] got, byte[] sent) {
            return anExchangeFailed ? answers.contains(Arrays.toString(got))
                                    : Arrays.equals(Arrays.copyOf(sent, got.length), got);
        }
    }

    /** Plugs the two devices, runs the session and unplugs them again. */
    Run run() {
        Run run = new Run();
        int setReport = SimulatedUsb.plugSetReport8(VENDOR_A, PRODUCT_A, REPORT_MICROS, m_InterfaceClass);
        int stream = SimulatedUsb.plugStream(VENDOR_B, PRODUCT_B, REPORT_MICROS, m_InterfaceClass);
        List<NativeIoPipe> pipes = new ArrayList<>();
        try {
            for (int round = 0; round < 2; ++round) {
                List<Integer> tokens = timed("enumerate", 0, run, m_Manager::getCandidateTokens);
                if (tokens.size() != 2) {
                    run.failed("enumerate found " + tokens.size() + " pipes");
                }
                for (int token : tokens) {
                    NativeIoPipe pipe = new NativeIoPipe();
                    pipe.attach(token);
                    pipes.add(pipe);
                    if (pipe.getOutputPacketSize() == 8) {
                        echoExchange(pipe, run);
                        timedOutExchange(pipe, run);
                    } else if (pipe.getOutputPacketSize() == 64) {
                        streamExchange(pipe, run);
                        stream(pipe, run);
                    } else {
                        run.failed("a pipe that is not found");
                    }
                }
                for (NativeIoPipe pipe : pipes) {
                    pipe.detach();
                }
                pipes.clear();
            }
        } catch (OutOfMemoryError thrown) {
            if (!m_OutOfMemoryAllowed) {
                run.problems.add("thrown: " + thrown);
            }
            run.outOfMemory = true;
        } catch (RuntimeException | Error thrown) {
            run.problems.add("thrown: " + thrown);
        }
        for (NativeIoPipe pipe : pipes) {
            pipe.detach();
        }
        SimulatedUsb.unplug(setReport);
        SimulatedUsb.unplug(stream);
        if (!m_Manager.getCandidateTokens().isEmpty()) {
            run.problems.add("pipes of unplugged devices offered");
        }
        return run;
    }

    /** Runs a native call; a problem when it took longer than its limit on the virtual clock. */
    private static <T> T timed(String what, long limitMicros, Run run, Supplier<T> call) {
        long start = SimulatedUsb.nowMicros();
        T result = call.get();
        long took = SimulatedUsb.nowMicros() - start;
        if (took > limitMicros) {
            run.problems.add(what + " took " + took + " us, limit " + limitMicros);
        }
        return result;
    }

    /** The default limit for n packets, then the wait for an aborted read. */
    private static long writeReadLimitMicros(int packets) {
        return 2_000_000 + 100_000L * packets + 100_000;
    }

    /** A write-read; the read packets' bytes when it answered true, null otherwise. */
    private static byte[][] exchange(String what, NativeIoPipe pipe, Packet[] write, int reads, int timeoutMillis,
            long limitMicros, Run run) {
        Packet[] read = new Packet[reads];
        for (int i = 0; i < reads; ++i) {
            read[i] = new Packet(pipe.getInputPacketSize());
        }
        if (!timed(what, limitMicros, run, () -> pipe.writeReadPackets(write, read, timeoutMillis))) {
            run.anExchangeFailed = true;
            return null;
        }
        byte[][] bytes = new byte[reads][];
        for (int i = 0; i < reads; ++i) {
            bytes[i] = read[i].GetRawData();
        }
        return bytes;
    }

    private static void echoExchange(NativeIoPipe pipe, Run run) {
        Packet out = numbered(pipe.getOutputPacketSize(), 5);
        run.sent(out.GetRawData(), pipe.getInputPacketSize());
        byte[][] read = exchange("write-read", pipe, new Packet[] {out}, 1, 0, writeReadLimitMicros(1), run);
        if (read == null) {
            run.failed("write-read over SET_REPORT");
        } else if (!run.isAnswer(read[0], out.GetRawData())) {
            run.problems.add("a write-read succeeded with the wrong bytes");
        }
    }

    /**
     * One report out, two answers expected within 5 ms: the second never comes,
     * so the read is aborted and the answer is false.
     */
    private static void timedOutExchange(NativeIoPipe pipe, Run run) {
        Packet out = numbered(pipe.getOutputPacketSize(), 9);
        run.sent(out.GetRawData(), pipe.getInputPacketSize());
        boolean lateAnswersPossible = run.anExchangeFailed;
        byte[][] read = exchange("timed-out write-read", pipe, new Packet[] {out}, 2, 5, 5_000 + 100_000, run);
        // Its answer was taken and dropped: the device owes none.
        run.anExchangeFailed = true;
        if (read == null) {
            return;
        }
        if (!lateAnswersPossible) {
            run.problems.add("two answers to one report");
        }
        for (byte[] packet : read) {
            if (!run.answers.contains(Arrays.toString(packet))) {
                run.problems.add("a packet that answers no report sent");
            }
        }
    }

    /** Over interrupt OUT; the streaming device goes on streaming, so its next reports are the answer. */
    private static void streamExchange(NativeIoPipe pipe, Run run) {
        Packet[] write = {numbered(64, 1), numbered(64, 2)};
        byte[][] read = exchange("write-read", pipe, write, 2, 0, writeReadLimitMicros(2), run);
        if (read == null) {
            run.failed("write-read over interrupt OUT");
        } else if (!followOneAnother(read)) {
            run.problems.add("a write-read over interrupt OUT answered with no run of whole stream reports");
        }
    }

    private static boolean followOneAnother(byte[][] packets) {
        for (int i = 0; i < packets.length; ++i) {
            boolean follows =
                    i == 0 || StreamReports.numberOf(packets[i]) == StreamReports.numberOf(packets[i - 1]) + 1;
            if (!StreamReports.isWhole(packets[i]) || !follows) {
                return false;
            }
        }
        return true;
    }

    private static void stream(NativeIoPipe pipe, Run run) {
        boolean started = timed("start", 0, run, pipe::startContinuousRead);
        if (!started) {
            run.failed("start");
        }
        List<byte[]> taken = new ArrayList<>();
        take(pipe, started, taken, run);
        // Writes alone may go while the stream is on.
        Packet[] writes = {numbered(64, 3), numbered(64, 4)};
        if (exchange("writes during the stream", pipe, writes, 0, 0, writeReadLimitMicros(0), run) == null) {
            run.failed("writes during the stream");
        }
        take(pipe, started, taken, run);
        if (!followOneAnother(taken.toArray(new byte[0][]))) {
            run.problems.add("the stream handed out no run of whole reports");
        }
        if (started && taken.size() != 2 * STREAM_READS) {
            run.failed("stream: " + taken.size() + " packets");
        }
        if (timed("stop", 100_000, run, pipe::stopContinuousRead) != started) {
            run.problems.add("stop did not answer whether a stream was on");
        }
    }

    private static void take(NativeIoPipe pipe, boolean started, List<byte[]> taken, Run run) {
        for (int i = 0; i < STREAM_READS; ++i) {
            Packet packet = new Packet(64);
            if (timed("continuous read", 10_000, run, () -> pipe.continuousRead(packet))) {
                if (!started) {
                    run.problems.add("a packet without a stream");
                }
                taken.add(packet.GetRawData());
            }
        }
    }
}
