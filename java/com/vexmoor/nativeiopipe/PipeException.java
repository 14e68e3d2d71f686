package com.vexmoor.nativeiopipe;

import java.io.IOException;

/**
 * A call on a {@link Pipe}, a {@link ReportStream} or a {@link UsbDevice} that failed, with the
 * reason it failed and a message that names the call and the device.
 */
public class PipeException extends IOException {
    private static final long serialVersionUID = 1L;

    /** Why a call failed. */
    public enum Reason {
        /** The time limit passed before every reply came. */
        TIMEOUT,
        /** The device has been unplugged (a device plugged in again is a new {@link UsbDevice}). */
        DEVICE_GONE,
        /** The pipe, the stream or the {@link NativeIoPipes} it came from has been closed. */
        CLOSED,
        /** The call's arguments cannot be right: a report of the wrong size, a negative count or limit. */
        INVALID_ARGUMENT,
        /** A stream is running on the pipe: no second stream, and no transaction that waits for replies. */
        STREAM_RUNNING,
        /** The user may not open the device. */
        ACCESS_DENIED,
        /** Another program, or another pipe of this application, holds the device. */
        BUSY,
        /** The device or the platform reported an error: a stall, a failed transfer, no memory. */
        IO_ERROR
    }

    /** Why the call failed. */
    private final Reason m_Reason;

    /**
     * An exception for a call that failed.
     *
     * @param reason why it failed
     * @param message what failed, on which device, and why
     */
    public PipeException(Reason reason, String message) {
        super(message);
        m_Reason = reason;
    }

    /**
     * Why the call failed.
     *
     * @return the reason, never null
     */
    public Reason reason() {
        return m_Reason;
    }
}
