package example;

import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/** One run of the example application: its exit code and what it printed. */
final class ExampleRun {
    final int m_ExitCode;
    final String m_Out;
    final String m_Err;

    ExampleRun(String... args) {
        this(false, args);
    }

    ExampleRun(boolean liveProgress, String... args) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        ByteArrayOutputStream err = new ByteArrayOutputStream();
        m_ExitCode = ExampleApp.run(args, new PrintStream(out, true, StandardCharsets.UTF_8),
                new PrintStream(err, true, StandardCharsets.UTF_8), liveProgress);
        m_Out = out.toString(StandardCharsets.UTF_8);
        m_Err = err.toString(StandardCharsets.UTF_8);
    }

    /** The groups of the first match; fails the test if there is none. */
    List<String> find(String regex) {
        Matcher matcher = Pattern.compile(regex, Pattern.MULTILINE).matcher(m_Out);
        assertTrue(matcher.find(), () -> "no line matches " + regex + " in:\n" + m_Out);
        List<String> groups = new ArrayList<>();
        for (int i = 1; i <= matcher.groupCount(); ++i) {
            groups.add(matcher.group(i));
        }
        return groups;
    }
}
