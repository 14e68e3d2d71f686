package jarloading;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import io.NativeLibrary;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Map;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Which library the product's classes load when more than one way could give one:
 * the property, then java.library.path, then the jar; and the error when the jar
 * has nothing for the platform.
 */
class LoadOrderTest {
    private static final String PROPERTY = NativeLibrary.LIBRARY_FILE_PROPERTY;

    @TempDir
    Path scratch;

    @Test
    void theJarHoldsTheProductLibraryUnderItsPlatformsFolder() throws IOException {
        Map<String, String> folders = Map.of(
            "Linux amd64", "linux-x86-64",
            "Mac OS X x86_64", "darwin-x86-64",
            "Mac OS X aarch64", "darwin-aarch64");
        String host = System.getProperty("os.name") + " " + System.getProperty("os.arch");
        assumeTrue(folders.containsKey(host), "no jar folder is named for " + host);
        assertEquals("natives/" + folders.get(host) + "/" + ChildJvm.LIBRARY_FILE, ChildJvm.NATIVES_ENTRY);
        assertArrayEquals(Files.readAllBytes(ChildJvm.PRODUCT_LIBRARY), ChildJvm.LIBRARY);
        assertEquals(ChildJvm.NATIVES_ENTRY, ChildJvm.recorded("ENTRY"));
        assertEquals(ChildJvm.LIBRARY_SHA256, ChildJvm.recorded("SHA256"));
        assertEquals((long) ChildJvm.LIBRARY.length, ChildJvm.recorded("SIZE"));
    }

    /** The property as an application gives it: an absolute path, or one relative to its working folder. */
    static Stream<Arguments> propertyValues() {
        Path folder = ChildJvm.NULL_LIBRARY.getParent();
        return Stream.of(
            Arguments.of("absolute", folder.getParent(), ChildJvm.NULL_LIBRARY.toString()),
            Arguments.of("relative", folder.getParent(), folder.getFileName().resolve(ChildJvm.LIBRARY_FILE).toString()));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("propertyValues")
    void thePropertyOverridesTheLibraryPathAndTheJar(String how, Path workingDirectory, String value)
            throws IOException {
        ChildJvm jvm = new ChildJvm(scratch)
            .workingDirectory(workingDirectory)
            .option("-D" + PROPERTY + "=" + value)
            .option("-Djava.library.path=" + ChildJvm.PRODUCT_LIBRARY.getParent());
        assertEquals(ChildJvm.NULL_LIBRARY.toString(), jvm.run().loadedFrom());
        assertFalse(Files.exists(jvm.cache), "nothing was taken from the jar");
    }

    @Test
    void aPropertyNamingNoLibraryFailsWithoutTryingAnythingElse() throws IOException {
        Path missing = scratch.resolve("missing").resolve(ChildJvm.LIBRARY_FILE);
        ChildJvm jvm = new ChildJvm(scratch)
            .option("-D" + PROPERTY + "=" + missing)
            .option("-Djava.library.path=" + ChildJvm.PRODUCT_LIBRARY.getParent());
        String failure = jvm.run().failure();
        assertTrue(failure.contains(PROPERTY + "=" + missing), failure);
        assertFalse(failure.contains("java.library.path"), failure);
        assertFalse(Files.exists(jvm.cache), "nothing was taken from the jar");
    }

    /** The product jar, and a jar built without a native library: both defer to java.library.path. */
    static Stream<Arguments> jars() {
        return Stream.of(
            Arguments.of("with its library", (ChildJvm.Setup) jvm -> {}),
            Arguments.of("without a library", (ChildJvm.Setup) ChildJvm::withoutNatives));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("jars")
    void theLibraryPathComesBeforeTheJar(String how, ChildJvm.Setup jar) throws IOException {
        ChildJvm jvm = new ChildJvm(scratch).option("-Djava.library.path=" + ChildJvm.NULL_LIBRARY.getParent());
        jar.apply(jvm);
        assertEquals(NativeLibrary.FROM_LIBRARY_PATH, jvm.run().loadedFrom());
        assertFalse(Files.exists(jvm.cache), "nothing was taken from the jar");
    }

    /** A platform the jar has no folder for and a jar with no library at all: what the error says the jar lacks. */
    static Stream<Arguments> missingPlatforms() {
        String platform = ChildJvm.platform();
        String os = platform.substring(0, platform.indexOf('-'));
        String entry = "natives/" + platform + "/" + ChildJvm.LIBRARY_FILE;
        return Stream.of(
            Arguments.of("os.arch the jar has no folder for", (ChildJvm.Setup) jvm -> jvm.option("-Dos.arch=sparcv9"),
                         os + "-sparcv9", "it has no natives/" + os + "-sparcv9/" + ChildJvm.LIBRARY_FILE),
            Arguments.of("a jar built without a library", (ChildJvm.Setup) ChildJvm::withoutNatives,
                         platform, "it has no " + entry));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("missingPlatforms")
    void aMissingPlatformGivesOneErrorNamingIt(String how, ChildJvm.Setup setup, String platform, String lack)
            throws IOException {
        ChildJvm jvm = new ChildJvm(scratch);
        setup.apply(jvm);
        String failure = jvm.run().failure();
        assertTrue(failure.startsWith("libNativeIoPipe could not be loaded for " + platform + ";"), failure);
        assertTrue(failure.contains(PROPERTY + ": not set"), failure);
        assertTrue(failure.contains("no NativeIoPipe in java.library.path"), failure);
        assertTrue(failure.contains("this jar: " + lack), failure);
        assertFalse(Files.exists(jvm.cache), "nothing was written");
    }
}
