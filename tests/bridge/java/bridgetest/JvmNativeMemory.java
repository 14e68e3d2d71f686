package bridgetest;

import java.lang.management.ManagementFactory;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import javax.management.ObjectName;

/**
 * What the virtual machine itself holds of the C heap, as its native memory
 * tracking counts it (the JVM must run with -XX:NativeMemoryTracking=summary).
 */
final class JvmNativeMemory {
    // The category of the JVM's copies of pinned arrays; its malloc line
    // counts the blocks outstanding: "(malloc=176KB #1642)".
    private static final Pattern INTERNAL_BLOCKS =
        Pattern.compile("-\\s+Internal \\(reserved=[^\\n]*\\n\\s*\\(malloc=\\d+KB #(\\d+)");

    private JvmNativeMemory() {}

    /** The number of C heap blocks the JVM holds for internal use, its array copies among them. */
    static long internalBlocks() {
        String summary;
        try {
            summary = (String) ManagementFactory.getPlatformMBeanServer().invoke(
                new ObjectName("com.sun.management:type=DiagnosticCommand"), "vmNativeMemory",
                new Object[] {new String[] {"summary"}}, new String[] {String[].class.getName()});
        } catch (Exception e) {
            throw new IllegalStateException("no native memory summary", e);
        }
        Matcher matcher = INTERNAL_BLOCKS.matcher(summary);
        if (!matcher.find())
            throw new IllegalStateException("no Internal category in:\n" + summary);
        return Long.parseLong(matcher.group(1));
    }
}
