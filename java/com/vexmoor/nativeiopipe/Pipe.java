package com.vexmoor.nativeiopipe;

import io.NativeIoPipe;
import io.NativeLibrary;
import io.Packet;
import java.time.Duration;

/**
 * An open pipe to a {@link UsbDevice}: write-read transactions and a stream of input reports.
 *
 * <p>Every method may be called from any thread. Calls into the library never overlap: each
 * waits for the one under way, on this pipe or any other, to end.
 *
 * <p><b>Time limits.</b> A transaction waits for its replies up to its limit. On Linux the limit
 * covers the writes too, and a call that runs out returns at the limit, once libusb has given its
 * transfers back. On Mac OS X writes have no limit of their own, and a call that runs out then
 * ends its read and waits up to a further 0.1 s for the platform to give the read back: up to
 * the limit plus 0.1 s in all (on the simulated platform exactly that).
 */
public final class Pipe implements AutoCloseable {
    private final NativeIoPipes m_Owner;
    private final UsbDevice m_Device;
    private final NativeIoPipe m_Pipe;
    private boolean m_IsClosed;
    private ReportStream m_Stream;

    Pipe(NativeIoPipes owner, UsbDevice device, NativeIoPipe pipe) {
        m_Owner = owner;
        m_Device = device;
        m_Pipe = pipe;
    }

    /**
     * The device this pipe is open on.
     *
     * @return the device, with its report sizes
     */
    public UsbDevice device() {
        return m_Device;
    }

    /**
     * Sends every report, in order, then waits for {@code replies} input reports. Replies the
     * device sends while the writes go on count.
     *
     * @param reports the output reports, each of {@link UsbDevice#outputReportSize()} bytes
     * @param replies how many input reports to wait for; 0 only writes
     * @param limit how long to wait for them, at least 1 ms (see the class comment)
     * @return the replies in the order they came, each of {@link UsbDevice#inputReportSize()} bytes
     * @throws PipeException with {@link PipeException.Reason#TIMEOUT} when the limit passed first,
     *         {@link PipeException.Reason#STREAM_RUNNING} when replies are expected while a stream
     *         runs, {@link PipeException.Reason#INVALID_ARGUMENT} for reports of the wrong size, a
     *         negative count or a limit under 1 ms, {@link PipeException.Reason#CLOSED} once the
     *         pipe is closed, {@link PipeException.Reason#DEVICE_GONE} once the device has gone,
     *         or another reason the library gives
     */
    public byte[][] writeRead(byte[][] reports, int replies, Duration limit) throws PipeException {
        if (replies < 0) throw invalid("writeRead", "a negative number of replies: " + replies);
        if (limit == null || limit.compareTo(Duration.ofMillis(1)) < 0) {
            throw invalid("writeRead", "a time limit under 1 ms: " + limit);
        }
        return exchange("writeRead", reports, replies, limitMillis(limit));
    }

    /**
     * Sends every report, in order.
     *
     * @param reports the output reports, each of {@link UsbDevice#outputReportSize()} bytes
     * @throws PipeException as {@link #writeRead} does; on Linux the writes have 2 s in all
     */
    public void write(byte[]... reports) throws PipeException {
        // 0: the library's default, which for no replies is 2 s.
        exchange("write", reports, 0, 0);
    }

    /**
     * Starts a stream of the device's input reports: the library keeps them in a ring of at
     * least 1000 reports until they are taken. While it runs, transactions can still write but
     * not wait for replies.
     *
     * @return the stream, running until {@link ReportStream#close()} or {@link #close()}
     * @throws PipeException with {@link PipeException.Reason#STREAM_RUNNING} while a stream of
     *         this pipe runs, {@link PipeException.Reason#CLOSED} once the pipe is closed, or
     *         another reason the library gives
     */
    public ReportStream stream() throws PipeException {
        synchronized (NativeLibrary.LOCK) {
            checkOpen("stream");
            if (m_Stream != null) throw Failures.failed("stream", m_Device, PipeException.Reason.STREAM_RUNNING);
            if (!m_Pipe.startContinuousRead()) throw lastFailure("stream");
            m_Stream = new ReportStream(this, m_Pipe);
            return m_Stream;
        }
    }

    /**
     * Whether the pipe is open.
     *
     * @return false once {@link #close()} has been called; true also after an unplug, where
     *         calls fail with {@link PipeException.Reason#DEVICE_GONE}
     */
    public boolean isOpen() {
        synchronized (NativeLibrary.LOCK) {
            return !m_IsClosed;
        }
    }

    /**
     * Stops the stream, if one runs, and closes the pipe; the library gives the device's
     * interface back (on Linux to the kernel's driver). Calling it again does nothing; every other
     * call fails with {@link PipeException.Reason#CLOSED} from now on.
     */
    @Override
    public void close() {
        synchronized (NativeLibrary.LOCK) {
            if (m_IsClosed) return;
            if (m_Stream != null) m_Stream.close();
            m_IsClosed = true;
            m_Pipe.detach();
            m_Owner.closed(this);
            PresentDevices.Entry entry = PresentDevices.find(m_Device.identity());
            if (entry != null && entry.openPipe == this) entry.openPipe = null;
        }
    }

    @Override
    public String toString() {
        return "Pipe of " + m_Device + (isOpen() ? "" : ", closed");
    }

    void streamClosed(ReportStream stream) {
        if (m_Stream == stream) m_Stream = null;
    }

    void checkOpen(String call) throws PipeException {
        if (m_IsClosed) throw Failures.failed(call, m_Device, PipeException.Reason.CLOSED, "the pipe is closed");
    }

    /** Why the library's last call on this pipe failed, as an exception. */
    PipeException lastFailure(String call) {
        return Failures.failed(call, m_Device, Natives.reasonOf(Natives.lastFailure(m_Pipe.getToken())));
    }

    private byte[][] exchange(String call, byte[][] reports, int replies, int limitMillis) throws PipeException {
        synchronized (NativeLibrary.LOCK) {
            checkOpen(call);
            Packet[] write = packetsOf(call, reports);
            if ((long) replies * m_Device.inputReportSize() > Integer.MAX_VALUE) {
                throw invalid(call, replies + " replies of " + m_Device.inputReportSize() + " bytes");
            }
            Packet[] read = new Packet[replies];
            for (int index = 0; index < replies; ++index) read[index] = new Packet(m_Device.inputReportSize());
            if (!m_Pipe.writeReadPackets(write, read, limitMillis)) throw lastFailure(call);
            byte[][] answers = new byte[replies][];
            for (int index = 0; index < replies; ++index) answers[index] = read[index].GetRawData();
            return answers;
        }
    }

    private Packet[] packetsOf(String call, byte[][] reports) throws PipeException {
        if (reports == null) throw invalid(call, "no reports");
        Packet[] packets = new Packet[reports.length];
        for (int index = 0; index < reports.length; ++index) {
            if (reports[index] == null || reports[index].length != m_Device.outputReportSize()) {
                throw invalid(call, "report " + index + " is "
                        + (reports[index] == null ? "null" : reports[index].length + " bytes")
                        + ", not " + m_Device.outputReportSize());
            }
            packets[index] = new Packet(reports[index]);
        }
        return packets;
    }

    private PipeException invalid(String call, String why) {
        return Failures.failed(call, m_Device, PipeException.Reason.INVALID_ARGUMENT, why);
    }

    /** Whole milliseconds, rounded up; limits past the library's largest wait the largest. */
    private static int limitMillis(Duration limit) {
        if (limit.compareTo(Duration.ofMillis(Integer.MAX_VALUE)) >= 0) return Integer.MAX_VALUE;
        long millis = limit.toMillis();
        return (int) (Duration.ofMillis(millis).equals(limit) ? millis : millis + 1);
    }
}
