package kerneljvm;

import io.NativeIoPipe;
import io.NativeIoPipeManager;
import java.util.List;

/** An application that attaches the one candidate and exits without detaching it. */
public final class ExitingApplication {
    private ExitingApplication() {}

    public static void main(String[] arguments) {
        List<Integer> tokens = new NativeIoPipeManager().getCandidateTokens();
        if (tokens.size() != 1) System.exit(2);
        new NativeIoPipe().attach(tokens.get(0));
        System.exit(0);
    }
}
