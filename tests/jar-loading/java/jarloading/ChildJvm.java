package jarloading;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.io.UncheckedIOException;
import java.net.URISyntaxException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.HexFormat;
import java.util.List;
import java.util.Map;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import java.util.jar.JarOutputStream;
import java.util.stream.Collectors;

/**
 * A virtual machine of its own that runs {@link Probe} with the product jar, its
 * cache, home and temporary folders inside the test's scratch folder, and no
 * {@code java.library.path} unless a test gives one. It inherits the rest of the
 * test's environment, the sanitizer runtime's preloading included, and runs with
 * -Xcheck:jni; its output is echoed into the test's, where CTest looks for JNI
 * warnings and sanitizer reports.
 */
final class ChildJvm {
    static final Path PRODUCT_JAR = Path.of(System.getProperty("jarloading.productJar"));
    static final Path PRODUCT_LIBRARY = Path.of(System.getProperty("jarloading.productLibrary"));
    static final Path NULL_LIBRARY = Path.of(System.getProperty("jarloading.nullLibrary"));
    static final String LIBRARY_FILE = System.mapLibraryName("NativeIoPipe");

    /** The product jar's one native library entry, its bytes and their SHA-256. */
    static final String NATIVES_ENTRY;
    static final byte[] LIBRARY;
    static final String LIBRARY_SHA256;

    static {
        try (JarFile jar = new JarFile(PRODUCT_JAR.toFile())) {
            List<JarEntry> natives = jar.stream()
                .filter(entry -> entry.getName().startsWith("natives/") && entry.getName().endsWith(LIBRARY_FILE))
                .collect(Collectors.toList());
            assertEquals(1, natives.size(), natives.toString());
            NATIVES_ENTRY = natives.get(0).getName();
            LIBRARY = jar.getInputStream(natives.get(0)).readAllBytes();
            LIBRARY_SHA256 = HexFormat.of().formatHex(MessageDigest.getInstance("SHA-256").digest(LIBRARY));
        } catch (IOException | NoSuchAlgorithmException e) {
            throw new IllegalStateException(e);
        }
    }

    /** What a test does to a child or its folders before it runs. */
    interface Setup {
        void apply(ChildJvm jvm) throws IOException;
    }

    /** What a copy of the product jar holds in place of one entry. */
    interface EntryEdit {
        byte[] apply(String name, byte[] content);
    }

    final Path cache;
    final Path home;
    final Path temporary;
    private final Path m_Scratch;
    private final List<String> m_Options = new ArrayList<>();
    private final Map<String, String> m_Environment = new HashMap<>();
    private final List<String> m_Wrapper = new ArrayList<>();
    private Path m_Jar = PRODUCT_JAR;
    private Path m_WorkingDirectory;

    ChildJvm(Path scratch) throws IOException {
        m_Scratch = scratch;
        cache = scratch.resolve("cache");
        home = Files.createDirectories(scratch.resolve("home"));
        temporary = Files.createDirectories(scratch.resolve("tmp"));
        m_Environment.put("XDG_CACHE_HOME", cache.toString());
        m_Environment.put("LD_LIBRARY_PATH", null);
        option("-Duser.home=" + home);
        option("-Djava.io.tmpdir=" + temporary);
    }

    /** The platform folder of the product jar's library, "linux-x86-64" here. */
    static String platform() {
        return Path.of(NATIVES_ENTRY).getParent().getFileName().toString();
    }

    /** Where the jar's copy goes in one of the folders it may be written to. */
    static Path copyIn(Path folder) {
        return folder.resolve(LIBRARY_SHA256).resolve(LIBRARY_FILE);
    }

    /** The user's folder in {@code temporary}, the second place a copy may go. */
    Path temporaryFolder() {
        return temporary.resolve("NativeIoPipe-" + System.getProperty("user.name"));
    }

    /** What the build recorded in the product jar's classes of the library it carries: io.JarLibrary's constants. */
    static Object recorded(String constant) {
        try {
            java.lang.reflect.Field field = Class.forName("io.JarLibrary").getDeclaredField(constant);
            field.setAccessible(true);
            return field.get(null);
        } catch (ReflectiveOperationException e) {
            throw new IllegalStateException(e);
        }
    }

    /** Runs a copy of the product jar without its native library, as a build without one makes it. */
    ChildJvm withoutNatives() throws IOException {
        return withEntries((name, content) -> name.startsWith("natives/") ? null : content);
    }

    /** Runs a copy of the product jar whose entries are what {@code edit} makes of them; null leaves one out. */
    ChildJvm withEntries(EntryEdit edit) throws IOException {
        Path edited = m_Scratch.resolve("NativeIoPipe-edited.jar");
        try (JarFile jar = new JarFile(PRODUCT_JAR.toFile());
             JarOutputStream out = new JarOutputStream(Files.newOutputStream(edited))) {
            for (JarEntry entry : jar.stream().collect(Collectors.toList())) {
                byte[] content = edit.apply(entry.getName(), jar.getInputStream(entry).readAllBytes());
                if (content == null)
                    continue;
                out.putNextEntry(new JarEntry(entry.getName()));
                out.write(content);
                out.closeEntry();
            }
        }
        return jar(edited);
    }

    ChildJvm option(String option) {
        m_Options.add(option);
        return this;
    }

    /** Sets a variable of the child's environment; null leaves it out. */
    ChildJvm environment(String name, String value) {
        m_Environment.put(name, value);
        return this;
    }

    ChildJvm jar(Path jar) {
        m_Jar = jar;
        return this;
    }

    ChildJvm workingDirectory(Path directory) {
        m_WorkingDirectory = directory;
        return this;
    }

    /** Runs the virtual machine through this command, which ends by running its arguments. */
    ChildJvm wrappedIn(List<String> command) {
        m_Wrapper.addAll(command);
        return this;
    }

    Outcome run(String... probeArguments) {
        return start(probeArguments).finish();
    }

    Running start(String... probeArguments) {
        List<String> command = new ArrayList<>(m_Wrapper);
        command.add(Path.of(System.getProperty("java.home"), "bin", "java").toString());
        command.add("-Xcheck:jni");
        command.addAll(m_Options);
        command.add("-cp");
        command.add(m_Jar + java.io.File.pathSeparator + probeJar());
        command.add(Probe.class.getName());
        command.addAll(List.of(probeArguments));
        ProcessBuilder builder = new ProcessBuilder(command).redirectErrorStream(true);
        if (m_WorkingDirectory != null)
            builder.directory(m_WorkingDirectory.toFile());
        m_Environment.forEach((name, value) -> {
            if (value == null)
                builder.environment().remove(name);
            else
                builder.environment().put(name, value);
        });
        try {
            return new Running(builder.start());
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    private static Path probeJar() {
        try {
            return Path.of(Probe.class.getProtectionDomain().getCodeSource().getLocation().toURI());
        } catch (URISyntaxException e) {
            throw new IllegalStateException(e);
        }
    }

    /** A child that is running; its output is read line by line. */
    static final class Running {
        private final Process m_Process;
        private final BufferedReader m_Output;
        private final List<String> m_Lines = new ArrayList<>();

        Running(Process process) {
            m_Process = process;
            m_Output = new BufferedReader(new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8));
        }

        /** Waits for the child's next line of output. */
        String nextLine() {
            try {
                String line = m_Output.readLine();
                echo(line);
                m_Lines.add(line);
                return line;
            } catch (IOException e) {
                throw new UncheckedIOException(e);
            }
        }

        /** Gives the child the word a probe started with --together waits for. */
        void release() {
            try (OutputStream in = m_Process.getOutputStream()) {
                in.write('\n');
            } catch (IOException e) {
                throw new UncheckedIOException(e);
            }
        }

        Outcome finish() {
            try {
                for (String line = m_Output.readLine(); line != null; line = m_Output.readLine()) {
                    echo(line);
                    m_Lines.add(line);
                }
                return new Outcome(m_Process.waitFor(), String.join("\n", m_Lines));
            } catch (IOException e) {
                throw new UncheckedIOException(e);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                throw new IllegalStateException(e);
            }
        }

        private void echo(String line) {
            System.out.println("[pid " + m_Process.pid() + "] " + line);
        }
    }

    /** What a child printed and how it ended. */
    record Outcome(int exitCode, String output) {
        /** The library the child loaded; it must have loaded one and enumerated. */
        String loadedFrom() {
            assertEquals(0, exitCode, output);
            assertTrue(output.contains(Probe.ENUMERATED), output);
            int start = output.indexOf(Probe.LOADED_FROM);
            assertTrue(start >= 0, output);
            return output.substring(start + Probe.LOADED_FROM.length()).lines().findFirst().orElseThrow();
        }

        /** The message of the error the child could not load the library with. */
        String failure() {
            assertEquals(Probe.FAILURE_EXIT, exitCode, output);
            return output.substring(output.indexOf(Probe.FAILED) + Probe.FAILED.length());
        }
    }
}
