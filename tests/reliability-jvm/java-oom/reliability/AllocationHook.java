package reliability;

/**
 * The preloaded allocation hook: it fails the n-th allocation that
 * libNativeIoPipe makes on the calling thread, and tells what libNativeIoPipe
 * still holds on the heap.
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

    /** From now on every allocation of the library, on any thread, is held until it is freed. */
    static native void trackLibraryHeap();

    /** The blocks and bytes the library allocated since tracking began and has not freed. */
    static native long heldBlocks();

    static native long heldBytes();
}
