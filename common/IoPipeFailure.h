// EIoPipeFailure: why a pipe operation answered false, in terms an
// application can act on. A back end maps its platform's codes onto these;
// the Java bridge passes them on by number, so the numbers stay as they are
// and new reasons go at the end.
#pragma once

enum EIoPipeFailure {
    // The operation succeeded.
    IO_PIPE_FAILURE_NONE = 0,
    // The time limit passed before every input report came (or, for a poll
    // of a stream, no report came within the poll's wait).
    IO_PIPE_FAILURE_TIMEOUT = 1,
    // The device has been unplugged (or reset, and is a new device now).
    IO_PIPE_FAILURE_DEVICE_GONE = 2,
    // There is nothing to work on: no pipe (never attached, or detached), or
    // no stream on.
    IO_PIPE_FAILURE_CLOSED = 3,
    // Input the caller got wrong: packets of the wrong size, null packets, a
    // packet count no buffer can hold.
    IO_PIPE_FAILURE_INVALID_ARGUMENT = 4,
    // A stream is on: no second stream, and no transaction that expects input.
    IO_PIPE_FAILURE_STREAM_RUNNING = 5,
    // The user may not open the device.
    IO_PIPE_FAILURE_ACCESS_DENIED = 6,
    // Another client holds the interface or the device, or a read this pipe
    // gave up still holds its buffer.
    IO_PIPE_FAILURE_BUSY = 7,
    // Anything else the platform reports: a stall, a transfer error, no memory.
    IO_PIPE_FAILURE_IO_ERROR = 8,
};
