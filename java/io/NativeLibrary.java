package io;

/**
 * Loads libNativeIoPipe once and provides the lock on which every native call
 * of the library is made.
 *
 * <p>The library takes no locks of its own and its calls must not overlap, so
 * all wrappers in {@code io} and {@code ui} serialise on {@link #LOCK}.
 */
public final class NativeLibrary {
    /** The one lock shared by every native call into libNativeIoPipe. */
    public static final Object LOCK = new Object();

    static {
        System.loadLibrary("NativeIoPipe");
    }

    private NativeLibrary() {}

    /** Makes sure the library is loaded; cheap after the first call. */
    public static void load() {
        // Loading happens in the static initialiser.
    }
}
