package com.vexmoor.nativeiopipe;

/** The messages of the exceptions this package throws. */
final class Failures {
    private Failures() {}

    /** What a reason means, as the end of a message. */
    static String explain(PipeException.Reason reason) {
        return switch (reason) {
            case TIMEOUT -> "the time limit passed before every reply came";
            case DEVICE_GONE -> "the device has been unplugged";
            case CLOSED -> "it is closed";
            case INVALID_ARGUMENT -> "the library refused the arguments";
            case STREAM_RUNNING -> "a stream is running on the pipe";
            case ACCESS_DENIED -> "the user may not open the device (on Linux: see 70-nativeiopipe.rules)";
            case BUSY -> "another program holds the device";
            case IO_ERROR -> "the device or the platform reported an error";
        };
    }

    /** "writeRead on Vexmoor Echo 64 (fff0:0001, at 1-3) failed: ...". */
    static PipeException failed(String call, UsbDevice device, PipeException.Reason reason, String why) {
        return new PipeException(reason, call + " on " + device + " failed: " + why);
    }

    static PipeException failed(String call, UsbDevice device, PipeException.Reason reason) {
        return failed(call, device, reason, explain(reason));
    }
}
