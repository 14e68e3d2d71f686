package jarloading;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeFalse;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import io.NativeLibrary;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.function.UnaryOperator;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The jar alone on the class path: its copy of the library written to the user's
 * cache folder or the temporary folder, under the copy's SHA-256, loaded from there
 * and found there again by its folder and size.
 */
class ExtractionTest {
    private static final boolean MAC = System.getProperty("os.name").startsWith("Mac");
    private static final String OWNER_ONLY = "rwx------";

    @TempDir
    Path scratch;

    /** Where the cache folder is, by $XDG_CACHE_HOME: absolute ones are used, others ignored. */
    static Stream<Arguments> cacheFolders() {
        return Stream.of(
            Arguments.of("XDG_CACHE_HOME", true, null),
            Arguments.of("no XDG_CACHE_HOME", false, null),
            Arguments.of("a relative XDG_CACHE_HOME", false, "cache"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("cacheFolders")
    void theJarAloneLoadsItsCopyFromTheCacheFolderThenReusesIt(String how, boolean absolute, String relative)
            throws IOException {
        ChildJvm jvm = new ChildJvm(scratch);
        if (!absolute)
            jvm.environment("XDG_CACHE_HOME", relative).workingDirectory(scratch);
        Path folder = MAC ? jvm.home.resolve("Library/Caches/NativeIoPipe")
                    : absolute ? jvm.cache.resolve("NativeIoPipe") : jvm.home.resolve(".cache/NativeIoPipe");
        Path copy = ChildJvm.copyIn(folder);

        assertEquals(copy.toString(), jvm.run().loadedFrom());
        assertArrayEquals(ChildJvm.LIBRARY, Files.readAllBytes(copy));
        assertOwnerOnly(folder);
        assertOwnerOnly(copy.getParent());
        BasicFileAttributes written = Files.readAttributes(copy, BasicFileAttributes.class);

        assertEquals(copy.toString(), jvm.run().loadedFrom());
        BasicFileAttributes reused = Files.readAttributes(copy, BasicFileAttributes.class);
        assertEquals(written.fileKey(), reused.fileKey(), "the same file");
        assertEquals(written.lastModifiedTime(), reused.lastModifiedTime(), "not written again");
        assertEquals(List.of(copy), filesIn(copy.getParent()));
    }

    /**
     * The copy in place is loaded by its folder and size alone: a jar whose library entry is
     * gone still loads it, and it is not written again.
     */
    @Test
    void aCopyInPlaceIsLoadedWithoutReadingTheJarsLibrary() throws IOException {
        ChildJvm jvm = new ChildJvm(scratch);
        Path copy = ChildJvm.copyIn(jvm.cache.resolve("NativeIoPipe"));
        assertEquals(copy.toString(), jvm.run().loadedFrom());
        BasicFileAttributes written = Files.readAttributes(copy, BasicFileAttributes.class);

        assertEquals(copy.toString(), jvm.withoutNatives().run().loadedFrom());
        BasicFileAttributes reused = Files.readAttributes(copy, BasicFileAttributes.class);
        assertEquals(written.fileKey(), reused.fileKey(), "the same file");
        assertEquals(written.lastModifiedTime(), reused.lastModifiedTime(), "not written again");
    }

    @Test
    void virtualMachinesStartedTogetherOnAnEmptyCacheAllLoadAndLeaveOneCopy() throws IOException {
        ChildJvm jvm = new ChildJvm(scratch);
        Path copy = ChildJvm.copyIn(jvm.cache.resolve("NativeIoPipe"));
        List<ChildJvm.Running> children =
            Stream.generate(() -> jvm.start("--together")).limit(4).collect(Collectors.toList());
        for (ChildJvm.Running child : children)
            assertEquals(Probe.READY, child.nextLine());
        children.forEach(ChildJvm.Running::release);
        for (ChildJvm.Running child : children)
            assertEquals(copy.toString(), child.finish().loadedFrom());
        assertEquals(List.of(copy), filesIn(copy.getParent()));
        assertArrayEquals(ChildJvm.LIBRARY, Files.readAllBytes(copy));
    }

    /**
     * Copies of another size than the jar's, as a full disk or a stray write leaves them (a
     * crash leaves none: copies are renamed into place whole).
     */
    static Stream<Arguments> corruptions() {
        return Stream.of(
            Arguments.of("cut short", (UnaryOperator<byte[]>) bytes -> Arrays.copyOf(bytes, bytes.length / 2)),
            Arguments.of("one byte short", (UnaryOperator<byte[]>) bytes -> Arrays.copyOf(bytes, bytes.length - 1)),
            Arguments.of("empty", (UnaryOperator<byte[]>) bytes -> new byte[0]),
            Arguments.of("longer", (UnaryOperator<byte[]>) bytes -> Arrays.copyOf(bytes, bytes.length + 1)));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("corruptions")
    void aCorruptedCopyIsReplacedNotWrittenOver(String how, UnaryOperator<byte[]> corrupt) throws IOException {
        ChildJvm jvm = new ChildJvm(scratch);
        Path copy = ChildJvm.copyIn(jvm.cache.resolve("NativeIoPipe"));
        byte[] corrupted = corrupt.apply(ChildJvm.LIBRARY);
        Files.write(Files.createDirectories(copy.getParent()).resolve(copy.getFileName()), corrupted);
        // A second name for the corrupted file, as a virtual machine that has it mapped holds it.
        Path earlier = Files.createLink(scratch.resolve("earlier"), copy);

        assertEquals(copy.toString(), jvm.run().loadedFrom());
        assertArrayEquals(ChildJvm.LIBRARY, Files.readAllBytes(copy));
        assertArrayEquals(corrupted, Files.readAllBytes(earlier), "the old file was written over");
        assertEquals(List.of(copy), filesIn(copy.getParent()));
    }

    /** What a link in place of the copy may point to: a copy of the library is as suspect as any file. */
    static Stream<Arguments> linkTargets() {
        return Stream.of(
            Arguments.of("another file", "someone else's file".getBytes(StandardCharsets.UTF_8)),
            Arguments.of("an identical library", ChildJvm.LIBRARY));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("linkTargets")
    void aLinkInPlaceOfTheCopyIsReplacedNotFollowed(String how, byte[] content) throws IOException {
        ChildJvm jvm = new ChildJvm(scratch);
        Path copy = ChildJvm.copyIn(jvm.cache.resolve("NativeIoPipe"));
        Path target = Files.write(scratch.resolve("target"), content);
        Files.createSymbolicLink(Files.createDirectories(copy.getParent()).resolve(copy.getFileName()), target);

        assertEquals(copy.toString(), jvm.run().loadedFrom());
        assertTrue(Files.isRegularFile(copy, LinkOption.NOFOLLOW_LINKS));
        assertArrayEquals(ChildJvm.LIBRARY, Files.readAllBytes(copy));
        assertArrayEquals(content, Files.readAllBytes(target));
    }

    /**
     * Cache folders the copy must not go to: the copy goes to the temporary folder, and
     * no file anywhere else holds the library afterwards.
     */
    static Stream<Arguments> unusableCaches() {
        return Stream.of(
            Arguments.of("the cache folder is a file", (ChildJvm.Setup) jvm -> Files.write(jvm.cache, new byte[1])),
            Arguments.of("the cache folder cannot be written", (ChildJvm.Setup) jvm -> {
                Files.createDirectories(jvm.cache);
                Files.setPosixFilePermissions(jvm.cache, PosixFilePermissions.fromString("r-x------"));
                assumeFalse(Files.isWritable(jvm.cache), "this user writes where permissions forbid it");
            }),
            Arguments.of("its folder can be written by others", (ChildJvm.Setup) jvm -> {
                Path folder = Files.createDirectories(jvm.cache.resolve("NativeIoPipe"));
                Files.setPosixFilePermissions(folder, PosixFilePermissions.fromString("rwxrwxrwx"));
            }),
            Arguments.of("its folder is a link", (ChildJvm.Setup) jvm -> {
                Path elsewhere = Files.createDirectories(jvm.home.resolve("elsewhere"));
                Files.createSymbolicLink(Files.createDirectories(jvm.cache).resolve("NativeIoPipe"), elsewhere);
            }),
            Arguments.of("its folder belongs to another user", (ChildJvm.Setup) jvm -> {
                Path folder = Files.createDirectories(jvm.cache.resolve("NativeIoPipe"));
                UserPrincipal nobody = folder.getFileSystem().getUserPrincipalLookupService()
                    .lookupPrincipalByName("nobody");
                assumeFalse(nobody.equals(Files.getOwner(folder)), "the test runs as nobody");
                try {
                    Files.setOwner(folder, nobody);
                } catch (IOException e) {
                    assumeTrue(false, "this user cannot give a folder away: " + e);
                }
            }));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("unusableCaches")
    void anUnusableCacheFallsBackToTheTemporaryFolder(String how, ChildJvm.Setup spoil) throws IOException {
        ChildJvm jvm = new ChildJvm(scratch);
        spoil.apply(jvm);
        Path copy = ChildJvm.copyIn(jvm.temporaryFolder());

        assertEquals(copy.toString(), jvm.run().loadedFrom());
        assertOwnerOnly(jvm.temporaryFolder());
        assertOwnerOnly(copy.getParent());
        assertEquals(List.of(copy), filesHoldingTheLibrary());
    }

    @Test
    void whenNoFolderCanBeUsedTheErrorNamesEach() throws IOException {
        Path notAFolder = Files.write(scratch.resolve("not-a-folder"), new byte[1]);
        ChildJvm jvm = new ChildJvm(scratch)
            .environment("XDG_CACHE_HOME", notAFolder.toString())
            .option("-Djava.io.tmpdir=" + notAFolder);
        String failure = jvm.run().failure();
        assertTrue(failure.startsWith("libNativeIoPipe could not be loaded for " + ChildJvm.platform() + ";"), failure);
        assertTrue(failure.contains(NativeLibrary.LIBRARY_FILE_PROPERTY + ": not set"), failure);
        assertTrue(failure.contains(ChildJvm.copyIn(notAFolder.resolve("NativeIoPipe")).getParent()
                                    + ": cannot be used"), failure);
        assertTrue(failure.contains(notAFolder.resolve("NativeIoPipe-" + System.getProperty("user.name")) + "/"
                                    + ChildJvm.LIBRARY_SHA256 + ": cannot be used"), failure);
    }

    /** Folders on a file system mounted noexec, in a mount namespace of the child's own. */
    static Stream<Arguments> noexecFolders() {
        return Stream.of(Arguments.of("the cache folder", false), Arguments.of("every folder", true));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("noexecFolders")
    void aNoexecFolderIsNamedAndTheNextOneTried(String how, boolean temporaryToo) throws IOException {
        Path noexec = Files.createDirectories(scratch.resolve("noexec"));
        List<String> mountNoexec = List.of("unshare", "--map-root-user", "--mount", "sh", "-c",
                                           "mount -t tmpfs -o noexec tmpfs \"$0\" && exec \"$@\"", noexec.toString());
        assumeTrue(canRun(mountNoexec), "no mount namespace can be made here");
        Path cache = noexec.resolve("cache");
        ChildJvm jvm = new ChildJvm(scratch).wrappedIn(mountNoexec).environment("XDG_CACHE_HOME", cache.toString());
        if (temporaryToo)
            jvm.option("-Djava.io.tmpdir=" + noexec);
        ChildJvm.Outcome outcome = jvm.run();
        if (!temporaryToo) {
            // The child is root in its namespace, whoever runs the test.
            Path loaded = Path.of(outcome.loadedFrom());
            assertEquals(jvm.temporary, loaded.getParent().getParent().getParent());
            assertTrue(loaded.endsWith(ChildJvm.copyIn(Path.of(""))), loaded.toString());
            return;
        }
        String failure = outcome.failure();
        assertTrue(failure.contains(ChildJvm.copyIn(cache.resolve("NativeIoPipe")).getParent() + ": mounted noexec"),
                   failure);
        assertTrue(failure.contains(noexec + "/NativeIoPipe-"), failure);
        assertEquals(2, failure.split(": mounted noexec", -1).length - 1, failure);
    }

    private static boolean canRun(List<String> wrapper) {
        List<String> command = new ArrayList<>(wrapper);
        command.add("true");
        try {
            return new ProcessBuilder(command).redirectErrorStream(true)
                .redirectOutput(ProcessBuilder.Redirect.DISCARD).start().waitFor() == 0;
        } catch (IOException e) {
            return false;
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            return false;
        }
    }

    private static void assertOwnerOnly(Path folder) throws IOException {
        assertEquals(OWNER_ONLY, PosixFilePermissions.toString(Files.getPosixFilePermissions(folder)), folder.toString());
    }

    private static List<Path> filesIn(Path folder) throws IOException {
        try (Stream<Path> files = Files.list(folder)) {
            return files.collect(Collectors.toList());
        }
    }

    /** Every file under the scratch folder that holds the jar's library, links not followed. */
    private List<Path> filesHoldingTheLibrary() throws IOException {
        try (Stream<Path> files = Files.walk(scratch)) {
            return files.filter(file -> Files.isRegularFile(file, LinkOption.NOFOLLOW_LINKS) && holdsLibrary(file))
                .collect(Collectors.toList());
        }
    }

    private static boolean holdsLibrary(Path file) {
        try {
            return Arrays.equals(ChildJvm.LIBRARY, Files.readAllBytes(file));
        } catch (IOException e) {
            return false;
        }
    }
}
