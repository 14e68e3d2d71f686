package reliability;

import static org.junit.jupiter.api.Assertions.assertEquals;

import io.NativeIoPipe;
import io.Packet;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Random;
import java.util.Set;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;
import reliability.BadPackets.NoRawData;
import reliability.BadPackets.NullRawData;
import reliability.BadPackets.ThrowingRawData;
import sim.SimulatedUsb;
import testsupport.StreamReports;

/**
 * The natives driven at random: packet arrays of random lengths (up to a few
 * hundred packets), random bad elements among good ones, arrays longer than a
 * report, random time limits and time passing, attach and detach, unplug and
 * replug, streams started, polled with good and bad packets and stopped.
 * After every call every invariant is checked: bad input answers false before
 * any USB traffic and touches no array; a throwing GetRawData reaches the
 * caller; a success carries exactly the right bytes (echoes, or whole stream
 * reports in order) and a failure writes into no packet; no byte past a
 * report changes; no call outlasts its limit; tokens are never reused; in the
 * end the platform has everything back.
 *
 * <p>CI runs the seeds below; {@code -Dreliability.randomSeed=S
 * -Dreliability.randomCalls=N} runs one seed for longer.
 */
class RandomNativesTest extends RealLibraryTest {
    private static final int CALLS = Integer.getInteger("reliability.randomCalls", 300);
    private static final long ABORT_WAIT_MICROS = 100_000;
    private static final int STREAM_REPORT = 32;

    static List<Long> seeds() {
        String seed = System.getProperty("reliability.randomSeed");
        return seed != null ? List.of(Long.parseLong(seed)) : List.of(1L, 2L, 3L, 4L);
    }

    /** The three kinds of device, told apart by their packet sizes. */
    private enum Kind {
        ECHO(64, 64), SET_REPORT(8, 16), STREAM(STREAM_REPORT, STREAM_REPORT);

        final int m_Out;
        final int m_In;

        Kind(int out, int in) {
            m_Out = out;
            m_In = in;
        }

        int plug() {
            switch (this) {
                case ECHO:
                    return SimulatedUsb.plugEcho64(VENDOR_A, PRODUCT_A, 1000);
                case SET_REPORT:
                    return SimulatedUsb.plugSetReport8(VENDOR_B, PRODUCT_B, 1000);
                default:
                    int[] endpoints = {0, 1, SimulatedUsb.IN, SimulatedUsb.INTERRUPT, STREAM_REPORT, 1,
                                       0, 2, SimulatedUsb.OUT, SimulatedUsb.INTERRUPT, STREAM_REPORT, 1};
                    return SimulatedUsb.plugDevice(VENDOR_A, PRODUCT_A, 1, 64, endpoints, "stream", 1000,
                            STREAM_REPORT);
            }
        }

        static Kind of(NativeIoPipe pipe) {
            for (Kind kind : values()) {
                if (kind.m_Out == pipe.getOutputPacketSize() && kind.m_In == pipe.getInputPacketSize()) {
                    return kind;
                }
            }
            return null;
        }
    }

    /** What the test knows of one plugged device. */
    private static final class Device {
        final Kind m_Kind;
        final int m_Id;
        NativeIoPipe m_Pipe;
        /** The manager still offers the pipe: its natives reach it (else they touch no argument). */
        boolean m_Offered;
        boolean m_Streaming;
        long m_LastReport = -1;  // of this stream session
        long m_DroppedAtLastReport;
        /** Every answer the echo device owes or gave. */
        final Set<String> m_Answers = new HashSet<>();
        /**
         * Answers were left over (more reports sent than read, or an exchange
         * that failed): any whole answer may come next.
         */
        boolean m_AnswersLeftOver;

        Device(Kind kind) {
            m_Kind = kind;
            m_Id = kind.plug();
        }
    }

    private Random m_Random;
    private final List<Device> m_Devices = new ArrayList<>();
    private final Map<Integer, Integer> m_TokenOfDevice = new HashMap<>();
    private final Set<Integer> m_TokensSeen = new HashSet<>();
    private final List<String> m_Problems = new ArrayList<>();
    private String m_Call = "";

    @ParameterizedTest(name = "seed {0}")
    @MethodSource("seeds")
    void everyInvariantHoldsAfterEveryCall(long seed) {
        m_Random = new Random(seed);
        for (Kind kind : Kind.values()) {
            m_Devices.add(new Device(kind));
        }
        enumerate();
        for (int call = 0; call < CALLS && m_Problems.size() < 10; ++call) {
            m_Call = "call " + call;
            randomCall();
        }
        for (Device device : m_Devices) {
            if (device.m_Pipe != null) {
                device.m_Pipe.detach();
            }
            SimulatedUsb.unplug(device.m_Id);
        }
        enumerate();
        assertEquals(List.of(), m_Problems, "seed " + seed);
    }

    private void problem(String what) {
        m_Problems.add(m_Call + ": " + what);
    }

    private void randomCall() {
        Device device = m_Devices.get(m_Random.nextInt(m_Devices.size()));
        switch (m_Random.nextInt(12)) {
            case 0, 1, 2, 3 -> writeRead(device);
            case 4, 5, 6 -> stream(device);
            case 7 -> enumerate();
            case 8 -> reattach(device);
            case 9 -> replug(device);
            case 10 -> SimulatedUsb.advanceMicros(m_Random.nextInt(50_000));
            default -> unattachedPipe();
        }
    }

    /** Offers every plugged device's pipe: tokens of kept pipes stay, new pipes get tokens never seen. */
    private void enumerate() {
        List<Integer> tokens = manager.getCandidateTokens();
        for (int token : tokens) {
            if (m_TokenOfDevice.containsValue(token)) {
                continue;  // attached already: a second object's detach would take the pipe away
            }
            if (!m_TokensSeen.add(token)) {
                problem("token " + token + " given again");
            }
            NativeIoPipe pipe = new NativeIoPipe();
            pipe.attach(token);
            Kind kind = Kind.of(pipe);
            Device owner = null;
            for (Device device : m_Devices) {
                if (device.m_Kind == kind && SimulatedUsb.isPlugged(device.m_Id)) {
                    owner = device;
                }
            }
            if (owner == null) {
                problem("a token for no plugged device: " + token);
                pipe.detach();
                continue;
            }
            if (owner.m_Pipe != null) {
                owner.m_Pipe.detach();
            }
            owner.m_Pipe = pipe;
            owner.m_Streaming = false;
            m_TokenOfDevice.put(owner.m_Id, token);
        }
        for (Device device : m_Devices) {
            if (device.m_Pipe == null) {
                continue;
            }
            device.m_Offered = tokens.contains(device.m_Pipe.getToken());
            if (device.m_Offered && !SimulatedUsb.isPlugged(device.m_Id)) {
                problem("the pipe of an unplugged device is offered");
            }
        }
    }

    private void reattach(Device device) {
        if (device.m_Pipe == null) {
            return;
        }
        int token = device.m_Pipe.getToken();
        device.m_Pipe.detach();
        device.m_Pipe = null;
        device.m_Streaming = false;
        NativeIoPipe again = new NativeIoPipe();
        again.attach(token);
        if (again.isAttached()) {
            problem("a detached pipe's token attaches again");
            again.detach();
        }
        m_TokenOfDevice.remove(device.m_Id);
    }

    private void replug(Device device) {
        if (SimulatedUsb.isPlugged(device.m_Id)) {
            if (m_Random.nextBoolean()) {
                SimulatedUsb.unplug(device.m_Id);
            } else {
                SimulatedUsb.unplugAfterMicros(device.m_Id, m_Random.nextInt(20_000));
            }
            return;
        }
        if (device.m_Pipe != null) {
            device.m_Pipe.detach();
        }
        m_Devices.set(m_Devices.indexOf(device), new Device(device.m_Kind));
    }

    /** A pipe object never attached: every native answers its failure, with no traffic. */
    private void unattachedPipe() {
        NativeIoPipe pipe = new NativeIoPipe();
        int mark = SimulatedUsb.mark();
        Packet packet = new Packet(64);
        if (pipe.getInputPacketSize() != 0 || pipe.getOutputPacketSize() != 0
                || pipe.writeReadPackets(new Object[] {packet}, new Object[] {packet}, 0)
                || pipe.startContinuousRead() || pipe.continuousRead(packet) || pipe.stopContinuousRead()) {
            problem("an unattached pipe object answered");
        }
        expectNoTraffic(mark);
    }

    private void expectNoTraffic(int mark) {
        String[] traffic = SimulatedUsb.usbTrafficSince(mark);
        if (traffic.length != 0) {
            problem("USB traffic where none may go: " + Arrays.toString(traffic));
        }
    }

    /** One packet object of a random kind for a report of {@code size} bytes; null bytes for a bad one. */
    private Object packetFor(int size, boolean mayBeBad, List<byte[]> data) {
        int pick = mayBeBad ? m_Random.nextInt(40) : 10;
        Object packet;
        byte[] bytes = null;
        switch (pick) {
            case 0 -> packet = null;
            case 1 -> packet = new Packet(size - 1 - m_Random.nextInt(size));
            case 2 -> packet = new NoRawData();
            case 3 -> packet = new NullRawData();
            case 4 -> packet = "a string";
            case 5 -> packet = new ThrowingRawData();
            default -> {
                // Exactly one report, or more: the bytes past it must stay as they are.
                bytes = new byte[size + (m_Random.nextInt(4) == 0 ? 1 + m_Random.nextInt(32) : 0)];
                m_Random.nextBytes(bytes);
                packet = new Packet(bytes);
                bytes = ((Packet) packet).GetRawData();
            }
        }
        data.add(bytes);
        return packet;
    }

    private int packetCount() {
        int shape = m_Random.nextInt(10);
        return shape < 6 ? m_Random.nextInt(4) : shape < 9 ? m_Random.nextInt(20) : m_Random.nextInt(300);
    }

    private void writeRead(Device device) {
        NativeIoPipe pipe = device.m_Pipe;
        if (pipe == null) {
            return;
        }
        boolean plugged = SimulatedUsb.isPlugged(device.m_Id);
        int writes = packetCount();
        // The echo devices answer each report once; more reads than writes run out of answers.
        int reads = device.m_Kind == Kind.STREAM || m_Random.nextInt(4) == 0 ? packetCount() : writes;
        boolean mayBeBad = m_Random.nextInt(3) == 0;
        List<byte[]> writeData = new ArrayList<>();
        List<byte[]> readData = new ArrayList<>();
        Object[] write = m_Random.nextInt(50) == 0 ? null : new Object[writes];
        Object[] read = m_Random.nextInt(50) == 0 ? null : new Object[reads];
        // Elements are taken in order, writes first: the first bad one decides.
        boolean bad = write == null || read == null;
        boolean throwing = false;
        for (int i = 0; write != null && i < writes; ++i) {
            write[i] = packetFor(device.m_Kind.m_Out, mayBeBad && !bad, writeData);
            throwing |= !bad && !throwing && write[i] instanceof ThrowingRawData;
            bad |= !throwing && writeData.get(i) == null;
        }
        for (int i = 0; read != null && i < reads; ++i) {
            read[i] = packetFor(device.m_Kind.m_In, mayBeBad && !bad, readData);
            throwing |= !bad && !throwing && read[i] instanceof ThrowingRawData;
            bad |= !throwing && readData.get(i) == null;
        }
        List<byte[]> writeBefore = copies(writeData);
        List<byte[]> readBefore = copies(readData);
        int pick = m_Random.nextInt(6);
        int timeout = pick == 0 ? -m_Random.nextInt(5) : pick < 3 ? 1 + m_Random.nextInt(20) : 0;
        if (!device.m_Offered) {
            // No pipe behind the token: nothing is looked at.
            bad = true;
            throwing = false;
        }
        if (!bad && !throwing && device.m_Kind != Kind.STREAM) {
            for (byte[] out : writeData) {
                device.m_Answers.add(Arrays.toString(answerTo(out, device.m_Kind)));
            }
        }

        int mark = SimulatedUsb.mark();
        long start = SimulatedUsb.nowMicros();
        boolean result;
        try {
            result = pipe.writeReadPackets(write, read, timeout);
        } catch (IllegalStateException thrown) {
            if (!throwing || !thrown.getMessage().equals(ThrowingRawData.MESSAGE)) {
                problem("thrown: " + thrown);
            }
            expectNoTraffic(mark);
            expectUnchanged(writeData, writeBefore, "a write packet");
            expectUnchanged(readData, readBefore, "a read packet");
            return;
        }
        long took = SimulatedUsb.nowMicros() - start;
        String shape = writes + " out, " + reads + " in, limit " + timeout + " ms";
        if (throwing) {
            problem("a throwing GetRawData did not reach the caller (" + shape + ")");
        }
        long limit = (timeout > 0 ? timeout * 1000L : timeout < 0 ? 0 : 2_000_000L + 100_000L * reads)
                + ABORT_WAIT_MICROS;
        if (took > limit) {
            problem("a write-read of " + shape + " took " + took + " us, limit " + limit);
        }
        expectUnchanged(writeData, writeBefore, "a write packet");
        if (bad || (device.m_Streaming && reads > 0)) {
            if (result) {
                problem("bad input or a write-read beside the stream answered true (" + shape + ")");
            }
            expectNoTraffic(mark);
            expectUnchanged(readData, readBefore, "a read packet");
            return;
        }
        device.m_AnswersLeftOver |= !result || writes > reads;
        if (!result) {
            expectUnchanged(readData, readBefore, "a read packet of a failed write-read");
            return;
        }
        if (!plugged && writes + reads > 0) {
            problem("a write-read on an unplugged device answered true (" + shape + ")");
        }
        for (int i = 0; i < reads; ++i) {
            byte[] got = Arrays.copyOf(readData.get(i), device.m_Kind.m_In);
            expectTail(readData.get(i), readBefore.get(i), device.m_Kind.m_In);
            if (device.m_Kind == Kind.STREAM) {
                boolean follows = i == 0 || StreamReports.numberOf(got)
                        == StreamReports.numberOf(Arrays.copyOf(readData.get(i - 1), STREAM_REPORT)) + 1;
                if (!StreamReports.isWhole(got) || !follows) {
                    problem("read packet " + i + " of " + shape + " is no whole report following the one before");
                }
            } else if (device.m_AnswersLeftOver ? !device.m_Answers.contains(Arrays.toString(got))
                                                : !Arrays.equals(got, answerTo(writeData.get(i), device.m_Kind))) {
                problem("read packet " + i + " of " + shape + " is no answer to what was sent");
            }
        }
    }

    private void stream(Device device) {
        NativeIoPipe pipe = device.m_Pipe;
        if (pipe == null || device.m_Kind != Kind.STREAM) {
            return;
        }
        int pick = m_Random.nextInt(10);
        if (!device.m_Offered) {
            List<byte[]> data = new ArrayList<>();
            if (pipe.startContinuousRead() || pipe.continuousRead(packetFor(STREAM_REPORT, true, data))
                    || pipe.stopContinuousRead()) {
                problem("the stream natives of a pipe no longer offered answered true");
            }
        } else if (pick == 0) {
            boolean started = pipe.startContinuousRead();
            if (started == device.m_Streaming && SimulatedUsb.isPlugged(device.m_Id)) {
                problem("start answered " + started + " with the stream " + (device.m_Streaming ? "on" : "off"));
            }
            device.m_Streaming |= started;
            device.m_LastReport = -1;
        } else if (pick == 1) {
            boolean stopped = pipe.stopContinuousRead();
            if (stopped != device.m_Streaming) {
                problem("stop answered " + stopped + " with the stream " + (device.m_Streaming ? "on" : "off"));
            }
            device.m_Streaming = false;
        } else {
            for (int i = 1 + m_Random.nextInt(20); i > 0; --i) {
                poll(device, m_Random.nextInt(5) == 0);
            }
        }
    }

    private void poll(Device device, boolean mayBeBad) {
        List<byte[]> data = new ArrayList<>();
        Object packet = packetFor(STREAM_REPORT, mayBeBad, data);
        byte[] before = data.get(0) == null ? null : data.get(0).clone();
        long start = SimulatedUsb.nowMicros();
        boolean got;
        try {
            got = device.m_Pipe.continuousRead(packet);
        } catch (IllegalStateException thrown) {
            if (!(packet instanceof ThrowingRawData)) {
                problem("thrown by a poll: " + thrown);
            }
            return;
        }
        if (SimulatedUsb.nowMicros() - start > 10_000) {
            problem("a poll took " + (SimulatedUsb.nowMicros() - start) + " us");
        }
        if (packet instanceof ThrowingRawData) {
            problem("a throwing GetRawData did not reach the poller");
        }
        if (before == null || !got) {
            if (got || (before != null && !Arrays.equals(before, data.get(0)))) {
                problem("a poll that answered false or with a bad packet changed it");
            }
            return;
        }
        if (!device.m_Streaming) {
            problem("a packet without a stream");
        }
        byte[] report = Arrays.copyOf(data.get(0), STREAM_REPORT);
        expectTail(data.get(0), before, STREAM_REPORT);
        long number = StreamReports.numberOf(report);
        // Reports the device dropped, its queue full while nobody read, never come.
        long dropped = SimulatedUsb.isPlugged(device.m_Id) ? SimulatedUsb.droppedInputReports(device.m_Id) : -1;
        boolean follows = device.m_LastReport < 0 || number == device.m_LastReport + 1
                || (dropped != device.m_DroppedAtLastReport && number > device.m_LastReport);
        if (!StreamReports.isWhole(report) || !follows) {
            problem("the stream handed out report " + number + " after " + device.m_LastReport);
        }
        device.m_LastReport = number;
        device.m_DroppedAtLastReport = dropped;
    }

    /** The echo devices answer a report with the report itself, cut or zero-padded to their input size. */
    private static byte[] answerTo(byte[] out, Kind kind) {
        return Arrays.copyOf(Arrays.copyOf(out, kind.m_Out), kind.m_In);
    }

    private static List<byte[]> copies(List<byte[]> data) {
        List<byte[]> copies = new ArrayList<>();
        for (byte[] bytes : data) {
            copies.add(bytes == null ? null : bytes.clone());
        }
        return copies;
    }

    private void expectUnchanged(List<byte[]> data, List<byte[]> before, String what) {
        for (int i = 0; i < data.size(); ++i) {
            if (data.get(i) != null && !Arrays.equals(data.get(i), before.get(i))) {
                problem(what + " changed");
            }
        }
    }

    /** Bytes past the report stay as they were. */
    private void expectTail(byte[] data, byte[] before, int size) {
        if (!Arrays.equals(Arrays.copyOfRange(data, size, data.length),
                Arrays.copyOfRange(before, size, before.length))) {
            problem("a byte past the report changed");
        }
    }
}
