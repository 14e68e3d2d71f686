package io;

import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

/** Finds libNativeIoPipe and loads it, in the order {@link NativeLibrary} describes. */
final class LibraryLoader {
    private static final String NAME = "NativeIoPipe";
    private static final String PROPERTY = "system property " + NativeLibrary.LIBRARY_FILE_PROPERTY;
    private static final boolean MAC = System.getProperty("os.name").startsWith("Mac");

    private LibraryLoader() {}

    /** Loads the library and answers where from; throws one error naming every way tried. */
    static String load() {
        List<String> tried = new ArrayList<>();
        String file = System.getProperty(NativeLibrary.LIBRARY_FILE_PROPERTY);
        String loaded;
        if (file != null) {
            // The user's explicit choice: a failure there is not hidden by a library found elsewhere.
            loaded = fromFile(file, tried);
        } else {
            tried.add(PROPERTY + ": not set");
            loaded = fromLibraryPath(tried);
            if (loaded == null)
                loaded = fromJar(tried);
        }
        if (loaded == null)
            throw new UnsatisfiedLinkError("lib" + NAME + " could not be loaded for " + platform() + "; tried:\n  "
                                           + String.join("\n  ", tried));
        return loaded;
    }

    private static String fromFile(String file, List<String> tried) {
        String path = Path.of(file).toAbsolutePath().toString();
        try {
            System.load(path);
            return path;
        } catch (UnsatisfiedLinkError e) {
            tried.add(PROPERTY + "=" + file + ": " + e.getMessage());
            return null;
        }
    }

    private static String fromLibraryPath(List<String> tried) {
        try {
            System.loadLibrary(NAME);
            return NativeLibrary.FROM_LIBRARY_PATH;
        } catch (UnsatisfiedLinkError e) {
            tried.add(e.getMessage());
            return null;
        }
    }

    /**
     * The jar's copy for this platform, in the first folder where it can be loaded. The
     * build recorded the library's SHA-256, which names the folder of its copy, and its
     * size in {@link JarLibrary}; a copy already there is loaded without reading the jar.
     */
    private static String fromJar(List<String> tried) {
        String entry = "natives/" + platform() + "/" + System.mapLibraryName(NAME);
        if (!entry.equals(JarLibrary.ENTRY)) {
            tried.add("this jar: it has no " + entry);
            return null;
        }
        byte[] library = null;
        for (Path folder : copyFolders()) {
            Path copy = folder.resolve(JarLibrary.SHA256).resolve(System.mapLibraryName(NAME));
            try {
                if (!LibraryCopy.isInPlace(copy, JarLibrary.SIZE)) {
                    if (library == null) {
                        library = readEntry(entry, tried);
                        if (library == null)
                            return null;
                    }
                    LibraryCopy.write(copy, library);
                }
                System.load(copy.toString());
                return copy.toString();
            } catch (IOException e) {
                tried.add(copy.getParent() + ": cannot be used (" + reason(e) + ")");
            } catch (UnsatisfiedLinkError e) {
                // glibc's words for a file system mounted noexec.
                tried.add(e.getMessage().contains("failed to map segment") ? copy.getParent() + ": mounted noexec"
                                                                           : e.getMessage());
            }
        }
        return null;
    }

    /**
     * This platform's folder in the jar, named as the build names it: the operating
     * system ("linux", "darwin") and the architecture ("x86-64", "aarch64").
     */
    private static String platform() {
        String os = System.getProperty("os.name").toLowerCase(Locale.ROOT);
        String arch = System.getProperty("os.arch").toLowerCase(Locale.ROOT);
        if (MAC)
            os = "darwin";
        if (arch.equals("amd64") || arch.equals("x86_64"))
            arch = "x86-64";
        else if (arch.equals("arm64"))
            arch = "aarch64";
        return os.replace(' ', '-') + "-" + arch;
    }

    /** Where the jar's copy may be written: the user's cache folder, then the temporary folder. */
    private static List<Path> copyFolders() {
        String home = System.getProperty("user.home");
        String xdgCache = System.getenv("XDG_CACHE_HOME");
        Path cache;
        if (MAC)
            cache = Path.of(home, "Library", "Caches");
        else if (xdgCache != null && Path.of(xdgCache).isAbsolute()) // the XDG rules ignore relative ones
            cache = Path.of(xdgCache);
        else
            cache = Path.of(home, ".cache");
        // The temporary folder is shared, so each user has a folder of their own there.
        Path temporary = Path.of(System.getProperty("java.io.tmpdir"), NAME + "-" + System.getProperty("user.name"));
        return List.of(cache.resolve(NAME), temporary);
    }

    /** An I/O failure in words: the file system's exceptions tell what went wrong by their type. */
    private static String reason(IOException e) {
        return e.getClass() == IOException.class ? e.getMessage() : e.getClass().getSimpleName() + ": " + e.getMessage();
    }

    /** An entry of the jar that holds this class; null, the reason in {@code tried}, when it cannot be had. */
    private static byte[] readEntry(String entry, List<String> tried) {
        try (InputStream in = LibraryLoader.class.getResourceAsStream("/" + entry)) {
            if (in == null)
                tried.add("this jar: it has no " + entry);
            return in == null ? null : in.readAllBytes();
        } catch (IOException e) {
            tried.add("this jar: " + entry + " cannot be read (" + reason(e) + ")");
            return null;
        }
    }
}
