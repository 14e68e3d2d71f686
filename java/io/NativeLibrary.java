package io;

/**
 * Loads libNativeIoPipe once and provides the lock on which every native call
 * of the library is made.
 *
 * <p>The library is taken from the first of these that holds it:
 * <ol>
 *   <li>the file named by the system property {@value #LIBRARY_FILE_PROPERTY},
 *       for applications that ship their own; when it is set nothing else is tried;
 *   <li>{@code java.library.path}, through {@code System.loadLibrary("NativeIoPipe")};
 *   <li>the copy in this jar at {@code natives/<os>-<arch>/} (for example
 *       {@code natives/linux-x86-64/libNativeIoPipe.so}), written to the user's cache
 *       folder ({@code $XDG_CACHE_HOME} or {@code ~/.cache}, {@code ~/Library/Caches} on
 *       a Mac) or, when that cannot be used, to {@code java.io.tmpdir}.
 * </ol>
 * When none does, the {@link UnsatisfiedLinkError} lists every way tried and why it failed.
 *
 * <p>The library takes no locks of its own and its calls must not overlap, so
 * all wrappers in {@code io} and {@code ui} serialise on {@link #LOCK}.
 */
public final class NativeLibrary {
    /** The system property naming a library file to load in place of any other. */
    public static final String LIBRARY_FILE_PROPERTY = "nativeiopipe.library.file";

    /** What {@link #loadedFrom()} answers when the virtual machine found the library itself. */
    public static final String FROM_LIBRARY_PATH = "java.library.path";

    /** The one lock shared by every native call into libNativeIoPipe. */
    public static final Object LOCK = new Object();

    private static final String LOADED_FROM = LibraryLoader.load();

    private NativeLibrary() {}

    /** Makes sure the library is loaded; cheap after the first call. */
    public static void load() {
        // Loading happens in the static initialiser.
    }

    /**
     * The absolute path of the library file that was loaded, or {@link #FROM_LIBRARY_PATH}
     * when it was found on {@code java.library.path}.
     */
    public static String loadedFrom() {
        return LOADED_FROM;
    }
}
