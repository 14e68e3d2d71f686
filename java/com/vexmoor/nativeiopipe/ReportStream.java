package com.vexmoor.nativeiopipe;

import io.NativeIoPipe;
import io.NativeLibrary;
import io.Packet;
import java.time.Duration;

/**
 * The device's input reports as they come, in order, from {@link Pipe#stream()}. The library
 * keeps what the device sends in a ring of at least 1000 reports until it is taken; while the
 * ring is full it asks the device for no more, so nothing in it is ever overwritten.
 *
 * <p>Every method may be called from any thread. On Mac OS X input reaches the ring only while
 * the thread that called {@link Pipe#stream()} takes from it.
 */
public final class ReportStream implements AutoCloseable {
    // How long one poll of the library waits when no report is there.
    private static final Duration POLL_WAIT = Duration.ofMillis(10);
    // Longer waits are as good as forever, and keep the arithmetic in range.
    private static final Duration LONGEST_WAIT = Duration.ofDays(10_000);

    private final Pipe m_Pipe;
    private final NativeIoPipe m_NativePipe;
    private final Packet m_Report;
    private boolean m_IsClosed;

    ReportStream(Pipe pipe, NativeIoPipe nativePipe) {
        m_Pipe = pipe;
        m_NativePipe = nativePipe;
        m_Report = new Packet(pipe.device().inputReportSize());
    }

    /**
     * Takes the oldest report, waiting for one up to {@code wait}. The library waits 10 ms at a
     * time, so a wait is rounded up to a multiple of 10 ms, and a wait of 0 waits up to 10 ms.
     *
     * @param wait how long to wait when no report is there
     * @return the report, of {@link UsbDevice#inputReportSize()} bytes; null when none came in time
     * @throws PipeException with {@link PipeException.Reason#DEVICE_GONE} once the device has gone
     *         and the reports that came before are all taken, {@link PipeException.Reason#IO_ERROR}
     *         likewise when a failed transfer ended the stream,
     *         {@link PipeException.Reason#CLOSED} once the stream or its pipe is closed,
     *         {@link PipeException.Reason#INVALID_ARGUMENT} for a negative wait
     */
    public byte[] take(Duration wait) throws PipeException {
        if (wait == null || wait.isNegative()) {
            throw Failures.failed("take", m_Pipe.device(), PipeException.Reason.INVALID_ARGUMENT,
                    "a negative wait: " + wait);
        }
        // Counting polls keeps the wait exact on a virtual clock; the deadline bounds it on a busy one.
        final long waitNanos = wait.compareTo(LONGEST_WAIT) > 0 ? LONGEST_WAIT.toNanos() : wait.toNanos();
        final long polls = Math.max(1, (waitNanos + POLL_WAIT.toNanos() - 1) / POLL_WAIT.toNanos());
        final long deadline = System.nanoTime() + waitNanos;
        for (long poll = 1;; ++poll) {
            // The lock is let go between polls, so that other pipes get their turn.
            synchronized (NativeLibrary.LOCK) {
                if (m_IsClosed) {
                    throw Failures.failed("take", m_Pipe.device(), PipeException.Reason.CLOSED, "the stream is closed");
                }
                if (m_NativePipe.continuousRead(m_Report)) return m_Report.GetRawData().clone();
                PipeException failure = m_Pipe.lastFailure("take");
                if (failure.reason() != PipeException.Reason.TIMEOUT) throw failure;
            }
            if (poll >= polls || System.nanoTime() - deadline >= 0) return null;
        }
    }

    /**
     * Stops the stream and drops the reports not taken. Calling it again does nothing.
     */
    @Override
    public void close() {
        synchronized (NativeLibrary.LOCK) {
            if (m_IsClosed) return;
            m_IsClosed = true;
            m_NativePipe.stopContinuousRead();
            m_Pipe.streamClosed(this);
        }
    }
}
