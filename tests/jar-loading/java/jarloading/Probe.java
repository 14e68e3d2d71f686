package jarloading;

import io.NativeIoPipeManager;
import io.NativeLibrary;

/** The program a child virtual machine runs: it loads the library through the product's classes and enumerates. */
public final class Probe {
    static final String READY = "ready";
    static final String LOADED_FROM = "loaded from ";
    static final String ENUMERATED = "candidate pipes: ";
    static final String FAILED = "failed: ";
    static final int FAILURE_EXIT = 3;

    private Probe() {}

    public static void main(String[] args) throws Exception {
        if (args.length > 0 && args[0].equals("--together")) {
            // Up, but nothing loaded yet: the test starts every such probe with one word.
            System.out.println(READY);
            System.out.flush();
            if (System.in.read() < 0)
                throw new IllegalStateException("the test went away");
        }
        try {
            int candidates = new NativeIoPipeManager().getCandidateTokens().size();
            System.out.println(LOADED_FROM + NativeLibrary.loadedFrom());
            System.out.println(ENUMERATED + candidates);
        } catch (UnsatisfiedLinkError e) {
            System.out.println(FAILED + e.getMessage());
            System.exit(FAILURE_EXIT);
        }
    }
}
