/*
 * Pins down what the raw and the file-and-line debug macros write to standard output. Each test
 * runs a macro inside CaptureStdout, which reads the descriptor before anything else flushes, and
 * compares the result byte for byte with the expected text. The long rows are built by Letters
 * around the 511-byte piece length, so that errors at a piece boundary show.
 */
#include "utils/general/VexmoorDebug.h"

#include "CapturedStdout.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

using namespace std::string_literals;
using textkit_test::CaptureStdout;

namespace {

// Letters cycling with a period of 26, which does not divide the piece length
// of 511, so a piece that is lost, repeated or cut short changes the text.
std::string Letters(std::size_t i_Length)
{
    // Index 510 holds 'q' and index 511 'r' (511 mod 26 is 17), so the second piece does not begin
    // like the first.
    std::string Text(i_Length, ' ');
    for (std::size_t Index = 0; Index < i_Length; ++Index) {
        Text[Index] = static_cast<char>('a' + Index % 26);
    }
    return Text;
}

// The index must lie inside the text. The string keeps its length, so the bytes after the zero are
// still handed to the macro.
std::string WithZeroAt(std::string i_Text, std::size_t i_Index)
{
    i_Text[i_Index] = '\0';
    return i_Text;
}

} // namespace

// Every row is read back without flushing, so each also checks that the
// function flushed standard output itself.
TEST(DebugRawOutput, WritesTextVerbatimInPiecesAndFlushes)
{
    // Splits into 511 + 511 + 78 bytes. A zero at 5 drops the rest of the first piece, so output
    // resumes at 511; a zero at 600 lies in the second piece, so output resumes at 1022.
    const std::string Long = Letters(1100);
    struct Case {
        const char* Name;
        std::string Text;
        std::string Expected;
    };
    const std::vector<Case> Cases = {
        {"one character", "x", "x"},
        {"one full piece", Letters(511), Letters(511)},
        {"a full piece and one", Letters(512), Letters(512)},
        {"two full pieces", Letters(1022), Letters(1022)},
        {"two full pieces and one", Letters(1023), Letters(1023)},
        {"line feeds kept", "a\nb\n", "a\nb\n"},
        {"format directives are not interpreted", "100% %s %d %n %%\\n", "100% %s %d %n %%\\n"},
        {"bytes above 127", "\xe9\xff\x80", "\xe9\xff\x80"},
        {"zero ends its piece", WithZeroAt(Letters(20), 10), Letters(10)},
        {"zero in the first piece, writing resumes with the second",
         WithZeroAt(Long, 5), Long.substr(0, 5) + Long.substr(511)},
        {"zero in the second piece", WithZeroAt(Long, 600),
         Long.substr(0, 600) + Long.substr(1022)},
    };
    for (const Case& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        const std::string Written =
            CaptureStdout([&] { VEXMOOR_DEBUG_WRITE_RAW_OUTPUT(Row.Text); });
        EXPECT_EQ(Written, Row.Expected);
    }
}

// The pending text has no line feed and is far too short to fill a buffer, so it reaches the
// descriptor only if the macro flushes even with nothing of its own to write.
TEST(DebugRawOutput, EmptyTextStillFlushesWhatWasPending)
{
    const std::string Written = CaptureStdout([] {
        std::fputs("pending", stdout);
        VEXMOOR_DEBUG_WRITE_RAW_OUTPUT("");
    });
    EXPECT_EQ(Written, "pending");
}

TEST(DebugFileLineOutput, WritesFileLineAndMessageAsOneLine)
{
    struct Case {
        const char* File;
        long Line;
        std::string Message;
        std::string Expected;
    };
    // File names and messages with percent signs must come out unchanged, and the 1500-letter
    // message is longer than two pieces. The LONG_MAX row expects a 64-bit long.
    const std::vector<Case> Cases = {
        {"alpha", 7, "x", "alpha(7): x\n"},
        {"alpha", -1, "x", "alpha(-1): x\n"},
        {"alpha", 7, "", "alpha(7): \n"},
        {"utils/x.cpp", 0, "two\nlines", "utils/x.cpp(0): two\nlines\n"},
        {"", 12, "no file", "(12): no file\n"},
        {"100%s.cpp", 3, "%d%n", "100%s.cpp(3): %d%n\n"},
        {"big", LONG_MAX, "m", "big(9223372036854775807): m\n"},
        {"long", 1, Letters(1500), "long(1): " + Letters(1500) + "\n"},
    };
    for (const Case& Row : Cases) {
        // Expected also serves as the row's label, cut to 40 characters so that the 1500-letter
        // row does not flood a failure message.
        SCOPED_TRACE(Row.Expected.substr(0, 40));
        const std::string Written = CaptureStdout(
            [&] { VEXMOOR_DEBUG_WRITE_FILE_LINE_OUTPUT(Row.File, Row.Line, Row.Message); });
        EXPECT_EQ(Written, Row.Expected);
    }
}
