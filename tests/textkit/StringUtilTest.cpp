/*
 * Checks trimming, case-insensitive comparison, case mapping and bounded copying of strings. The
 * tables share one concern: only ASCII white space and letters count, and bytes from 128 up pass
 * through untouched, for which several tests reuse the same string of high bytes. Functions that
 * change their target get a fresh one for each row, and embedded zero characters show which calls
 * go by length and which stop at a terminator.
 */
#include "utils/string/StringUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

using namespace NVexmoorStringUtil;
using namespace std::string_literals;

namespace {

// Every byte from 128 to 255: neither white space nor letters, and negative
// as char, which must not reach a classification table as an index.
std::string HighBytes()
{
    std::string Text;
    // The counter is an int because an unsigned char could never reach 256 and end the loop.
    for (int Byte = 128; Byte < 256; ++Byte) {
        Text += static_cast<char>(Byte);
    }
    return Text;
}

// Selects neither end, so the text must come back with its outer white space intact.
const ETrimType kTrimNothing = static_cast<ETrimType>(0);

} // namespace

TEST(TrimWhitespace, RemovesWhitespaceFromTheChosenEnds)
{
    struct Case {
        std::string Input;
        ETrimType TrimType;
        std::string Expected;
    };
    const std::string Mixed = " \tab cd\n ";
    const std::string AllWhite = " \t\n\v\f\r";
    // White space between other characters stays, as in "ab cd". A text of nothing but white space
    // must become empty from either end alone, which tests that the search stops at the string's
    // limit. "\xa0" "ab" is split because a and b are hexadecimal digits and would join the
    // escape.
    const std::vector<Case> Cases = {
        {Mixed, TRIM_FRONT, "ab cd\n "},
        {Mixed, TRIM_BACK, " \tab cd"},
        {Mixed, TRIM_FRONT_AND_BACK, "ab cd"},
        {Mixed, kTrimNothing, Mixed},
        {AllWhite, TRIM_FRONT, ""},
        {AllWhite, TRIM_BACK, ""},
        {AllWhite, TRIM_FRONT_AND_BACK, ""},
        {"", TRIM_FRONT, ""},
        {"", TRIM_BACK, ""},
        {"", TRIM_FRONT_AND_BACK, ""},
        {"a", TRIM_FRONT_AND_BACK, "a"},
        {"\xa0" "ab\x85", TRIM_FRONT_AND_BACK, "\xa0" "ab\x85"},
        {" " + HighBytes() + " ", TRIM_FRONT_AND_BACK, HighBytes()},
    };
    for (const Case& Row : Cases) {
        SCOPED_TRACE("input <" + Row.Input + "> trim " + std::to_string(Row.TrimType));
        // Trimming works in place, so it gets a copy and the row keeps its input.
        std::string Text = Row.Input;
        TrimWhitespace(Text, Row.TrimType);
        EXPECT_EQ(Text, Row.Expected);
    }
}

// Each row is checked through both overloads, the target given as a string and
// as a zero-terminated character array.
TEST(CaseInsensitiveMatch, ComparesWholeStringsOrTargetAsPrefix)
{
    struct Case {
        std::string String;
        std::string Target;
        bool TargetLengthOnly;
        bool Expected;
    };
    // In prefix mode the target must be the shorter or equal side: "Hell" matches the start of
    // "Hello", but not the reverse. An empty target is a prefix of "Hello", yet as a whole string
    // it equals only another empty one.
    const std::vector<Case> Cases = {
        {"Hello", "hELLO", false, true},
        {"Hello", "Hell", false, false},
        {"Hello", "Hell", true, true},
        {"Hell", "Hello", true, false},
        {"Hello", "", true, true},
        {"Hello", "", false, false},
        {"", "", false, true},
        {"Hello1", "hello2", true, false},
        {"HELLO world", "hello", true, true},
        {"Az09-_", "aZ09-_", false, true},
        // These pairs differ only in the bit that separates upper from lower
        // case letters, but are not letters.
        {"[", "{", false, false},
        {"@", "`", false, false},
        // Latin-1 e acute against E acute: not letters here.
        {"\xe9", "\xc9", false, false},
        {HighBytes(), HighBytes(), false, true},
    };
    for (const Case& Row : Cases) {
        SCOPED_TRACE("<" + Row.String + "> against <" + Row.Target + ">" +
                     (Row.TargetLengthOnly ? " as prefix" : ""));
        EXPECT_EQ(CaseInsensitiveMatch(Row.String, Row.Target, Row.TargetLengthOnly), Row.Expected);
        // Both overloads must agree here because no target in the table contains a zero character.
        EXPECT_EQ(CaseInsensitiveMatch(Row.String, Row.Target.c_str(), Row.TargetLengthOnly),
                  Row.Expected);
    }
}

TEST(CaseInsensitiveMatch, CharacterTargetEndsAtItsTerminator)
{
    // The string holds five characters, so it differs from "ab" in length. Passed as a pointer, it
    // ends at the zero and is just "AB".
    const std::string Target = "AB\0cd"s;
    EXPECT_FALSE(CaseInsensitiveMatch("ab", Target, false));
    EXPECT_TRUE(CaseInsensitiveMatch("ab", Target.c_str(), false));
}

TEST(CaseMapping, MapsOnlyAsciiLettersAndKeepsLength)
{
    struct Case {
        std::string Input;
        std::string Upper;
        std::string Lower;
    };
    // The characters @, [, ` and { lie directly beside the ranges A to Z and a to z, so a range
    // check that is off by one changes them. The row with an embedded zero requires mapping to
    // continue to the full length.
    const std::vector<Case> Cases = {
        {"aBc-1z", "ABC-1Z", "abc-1z"},
        {"aBc-1Z", "ABC-1Z", "abc-1z"},
        {"", "", ""},
        {"a\0b"s, "A\0B"s, "a\0b"s},
        {"[`{@", "[`{@", "[`{@"},
        {HighBytes(), HighBytes(), HighBytes()},
    };
    for (const Case& Row : Cases) {
        SCOPED_TRACE("input <" + Row.Input + ">");
        EXPECT_EQ(GetUppercase(Row.Input), Row.Upper);
        EXPECT_EQ(GetLowercase(Row.Input), Row.Lower);
    }
}

TEST(STRNCPY, CopiesBoundedAndAlwaysTerminates)
{
    struct Case {
        unsigned long BufferLength;
        const char* Source;
        std::string Expected;  // all BufferLength destination characters
    };
    // The length counts the terminator, so 4 leaves room for three characters and "abcdef" becomes
    // "abc". A shorter source is padded with zeros up to the length: "a" is followed by three.
    const std::vector<Case> Cases = {
        {4, "abc", "abc\0"s},
        {4, "abcdef", "abc\0"s},
        {4, "a", "a\0\0\0"s},
        {4, "", "\0\0\0\0"s},
        {1, "abc", "\0"s},
        {1, "", "\0"s},
    };
    for (const Case& Row : Cases) {
        SCOPED_TRACE(std::string("source <") + Row.Source + "> length " +
                     std::to_string(Row.BufferLength));
        char Destination[8];
        // The array is longer than the largest length in the table, so the # characters left
        // behind it reveal a write past the bound.
        std::fill(std::begin(Destination), std::end(Destination), '#');
        STRNCPY(Destination, Row.Source, Row.BufferLength);
        // The explicit length brings the terminator and the padding into the comparison, which
        // would otherwise end at the first zero.
        EXPECT_EQ(std::string(Destination, Row.BufferLength), Row.Expected);
        EXPECT_EQ(std::string(Destination + Row.BufferLength, sizeof Destination - Row.BufferLength),
                  std::string(sizeof Destination - Row.BufferLength, '#'))
            << "wrote past the buffer length";
    }
}

TEST(STRNCPY, SourceWithoutTerminatorIsReadOnlyUpToTheBufferLength)
{
    // All four characters are in use, so looking for a terminator would read beyond the array.
    // Only three of them fit into the destination beside its own terminator.
    const char Source[4] = {'w', 'x', 'y', 'z'};
    char Destination[4];
    STRNCPY(Destination, Source, sizeof Destination);
    EXPECT_EQ(std::string(Destination, sizeof Destination), "wxy\0"s);
}
