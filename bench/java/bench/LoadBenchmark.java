package bench;

import io.NativeLibrary;
import java.io.File;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.Locale;
import java.util.stream.Collectors;
import java.util.stream.Stream;

/**
 * What loading the library costs a virtual machine once, at its start: the time
 * of io.NativeLibrary's initialisation, in fresh virtual machines, for each way it
 * can find the library: on java.library.path, from the jar on a first run (the
 * copy is written), and from the jar once the copy is there (trusted by its folder
 * and size). Beside them, a plain System.load of that copy: the least any loading
 * costs.
 *
 * <p>Arguments: the product jar and the folder of the product library. With
 * --smoke each way runs once, to show that it still works.
 */
public final class LoadBenchmark {
    private LoadBenchmark() {}

    public static void main(String[] args) throws Exception {
        if (args[0].equals("--child")) {
            long start = System.nanoTime();
            if (args.length > 1)
                System.load(args[1]);
            else
                NativeLibrary.load();
            System.out.println(System.nanoTime() - start);
            return;
        }
        List<String> arguments = new ArrayList<>(List.of(args));
        boolean smoke = arguments.remove("--smoke");
        Path productJar = Path.of(arguments.get(0));
        Path libraryFolder = Path.of(arguments.get(1));
        int runs = smoke ? 1 : 21;
        // The smoke run is a test: the virtual machine checks every JNI call there.
        List<String> options = smoke ? List.of("-Xcheck:jni") : List.of();
        Path scratch = Files.createTempDirectory("load-benchmark");
        try {
            List<Long> plainLoad = new ArrayList<>();
            List<Long> libraryPath = new ArrayList<>();
            List<Long> firstRun = new ArrayList<>();
            List<Long> reused = new ArrayList<>();
            Path copy = null;
            for (int run = 0; run < runs; run++) {
                libraryPath.add(child(productJar, scratch.resolve("unused"), options, libraryFolder));
                Path fresh = scratch.resolve("first-" + run);
                firstRun.add(child(productJar, fresh, options, scratch));
                reused.add(child(productJar, fresh, options, scratch));
                copy = onlyLibraryIn(fresh);
                plainLoad.add(child(productJar, scratch.resolve("unused"), options, scratch, copy.toString()));
            }
            System.out.printf(Locale.ROOT, "library file in the jar: %d bytes%n", Files.size(copy));
            report("System.load of the copy", plainLoad);
            report("java.library.path", libraryPath);
            report("the jar, first run (copy written)", firstRun);
            report("the jar, copy reused", reused);
        } finally {
            try (Stream<Path> files = Files.walk(scratch)) {
                for (Path file : (Iterable<Path>) files.sorted(Comparator.reverseOrder())::iterator)
                    Files.delete(file);
            }
        }
    }

    /** The one library file a run of the jar's loader left under its cache folder. */
    private static Path onlyLibraryIn(Path cache) throws Exception {
        String name = System.mapLibraryName("NativeIoPipe");
        try (Stream<Path> files = Files.walk(cache)) {
            List<Path> libraries = files.filter(file -> file.getFileName().toString().equals(name))
                .collect(Collectors.toList());
            if (libraries.size() != 1)
                throw new IllegalStateException("not one copy of the library under " + cache + ": " + libraries);
            return libraries.get(0);
        }
    }

    /**
     * One fresh virtual machine with the jar alone on its class path (and this
     * program's), the given folder as java.library.path, loading the library
     * through io.NativeLibrary or, given a file, with System.load; its load time
     * in ns.
     */
    private static long child(Path productJar, Path cache, List<String> options, Path libraryPath,
                              String... file) throws Exception {
        List<String> command = new ArrayList<>();
        command.add(Path.of(System.getProperty("java.home"), "bin", "java").toString());
        command.addAll(options);
        command.add("-Djava.library.path=" + libraryPath);
        command.add("-cp");
        command.add(productJar + File.pathSeparator
                    + Path.of(LoadBenchmark.class.getProtectionDomain().getCodeSource().getLocation().toURI()));
        command.add(LoadBenchmark.class.getName());
        command.add("--child");
        command.addAll(List.of(file));
        ProcessBuilder builder = new ProcessBuilder(command).redirectError(ProcessBuilder.Redirect.INHERIT);
        builder.environment().put("XDG_CACHE_HOME", cache.toString());
        Process process = builder.start();
        String output = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8).trim();
        if (process.waitFor() != 0)
            throw new IllegalStateException("the child failed: " + output);
        return Long.parseLong(output);
    }

    private static void report(String way, List<Long> nanos) {
        List<Long> sorted = new ArrayList<>(nanos);
        sorted.sort(null);
        System.out.printf(Locale.ROOT, "%-36s median %6.2f ms  min %6.2f ms  max %6.2f ms  (%d virtual machines)%n",
                          way, sorted.get(sorted.size() / 2) / 1e6, sorted.get(0) / 1e6,
                          sorted.get(sorted.size() - 1) / 1e6, sorted.size());
    }
}
