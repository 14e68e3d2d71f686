package reliability;

/**
 * Arms the preloaded allocation hook, which fails the n-th allocation that
 * libNativeIoPipe makes on the calling thread.
 */
final class AllocationHook {
    static {
        System.loadLibrary("ReliabilityAllocationHook");
    }

    /** Counting without failing. */
    static final long COUNT_ONLY = Long.MAX_VALUE;

    private AllocationHook() {}

    /** From now on the n-th counted allocation of this thread fails; 0 disarms. */
    static native void failNth(long n);

    static native long counted();

    static native long failed();
}
