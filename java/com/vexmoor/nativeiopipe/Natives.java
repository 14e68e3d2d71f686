package com.vexmoor.nativeiopipe;

import io.NativeLibrary;

/**
 * The natives of this package, in libNativeIoPipe beside those of {@code io}. Every call is made
 * holding {@link NativeLibrary#LOCK}.
 */
final class Natives {
    static {
        NativeLibrary.load();
    }

    private Natives() {}

    /**
     * Enumerates the devices now, as {@code io.NativeIoPipeManager} does (so a pipe kept from an
     * earlier enumeration keeps its token), and calls {@link FoundInterfaces#found} once for every
     * supported interface present: those with a pipe and those whose set-up failed.
     */
    static native void enumerate(FoundInterfaces sink);

    /** Why the last call on the pipe of a token failed; a number of {@link #reasonOf}. */
    static native int lastFailure(int token);

    /** Gives back the interfaces of the pipes no Java object holds attached. */
    static native void releaseIdlePipes();

    /** The reason a failure number stands for; a call that failed without one failed with IO_ERROR. */
    static PipeException.Reason reasonOf(int failure) {
        // The library's numbers: 0 for none, then the reasons in their order here.
        PipeException.Reason[] reasons = PipeException.Reason.values();
        return failure >= 1 && failure <= reasons.length ? reasons[failure - 1] : PipeException.Reason.IO_ERROR;
    }
}
