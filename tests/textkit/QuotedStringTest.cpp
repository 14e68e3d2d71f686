#include "utils/string/StringUtil.h"

#include <gtest/gtest.h>

#include <iterator>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::ios_base::iostate kGood = std::ios_base::goodbit;
const std::ios_base::iostate kEnd = std::ios_base::eofbit;
const std::ios_base::iostate kFailedAtEnd = std::ios_base::failbit | std::ios_base::eofbit;

// What the stream has not handed out yet, read past its state.
std::string Unread(std::istream& i_rStream)
{
    return std::string(std::istreambuf_iterator<char>(i_rStream.rdbuf()), {});
}

// A classification in which '_' is white space too.
class UnderscoreIsSpace : public std::ctype<char> {
public:
    UnderscoreIsSpace() : std::ctype<char>(Table()) {}

private:
    static const mask* Table()
    {
        static const std::vector<mask> Masks = [] {
            std::vector<mask> Result(classic_table(), classic_table() + table_size);
            Result[static_cast<unsigned char>('_')] |= space;
            return Result;
        }();
        return Masks.data();
    }
};

} // namespace

// Written with [q] as a double quote and [b] as a backslash in the comments.
// Extraction is written unqualified: the operator is found through the type.
TEST(QuotedStringExtraction, ReadsWordOrQuotedValue)
{
    struct Case {
        std::string Input;
        bool Changed;  // false: the target keeps "old"
        std::string Value;
        std::ios_base::iostate State;
        std::string Unread;
    };
    const std::vector<Case> Cases = {
        {"  hello world", true, "hello", kGood, " world"},
        {"\t\n\"a\"b", true, "a", kGood, "b"},
        {"word", true, "word", kEnd, ""},
        {R"("hello world" tail)", true, "hello world", kGood, " tail"},
        {R"("")", true, "", kGood, ""},
        // [q]say [b][q]hi[b][q][q]: escaped quotes become quotes.
        {R"("say \"hi\"")", true, R"(say "hi")", kGood, ""},
        // A backslash not before a quote stays.
        {R"("a\b")", true, R"(a\b)", kGood, ""},
        // [q]a[b][b][q]c[q]: a backslash cannot be escaped, so the second one
        // escapes the quote.
        {R"("a\\"c")", true, R"(a\"c)", kGood, ""},
        {R"("unterminated)", true, "unterminated", kEnd, ""},
        // Quotes and backslashes inside a word are ordinary characters.
        {R"(abc"def\ ghi)", true, R"(abc"def\)", kGood, " ghi"},
        {"", false, "", kFailedAtEnd, ""},
        {"   ", false, "", kFailedAtEnd, ""},
        {R"(")", false, "", kFailedAtEnd, ""},
        {R"("abc\")", false, "", kFailedAtEnd, ""},
        {R"("abc\)", false, "", kFailedAtEnd, ""},
    };
    for (const Case& Row : Cases) {
        SCOPED_TRACE("input <" + Row.Input + ">");
        std::istringstream Stream(Row.Input);
        NVexmoorStringUtil::CQuotedString Target;
        Target.m_Value = "old";
        Stream >> Target;
        EXPECT_EQ(Target.m_Value, Row.Changed ? Row.Value : "old");
        EXPECT_EQ(Stream.rdstate(), Row.State);
        EXPECT_EQ(Unread(Stream), Row.Unread);
    }
}

TEST(QuotedStringExtraction, ReadsSuccessiveValuesUntilTheInputEnds)
{
    std::istringstream Stream(R"(name "two words"  "say \"hi\"" last   )");
    std::vector<std::string> Values;
    NVexmoorStringUtil::CQuotedString Value;
    while (Stream >> Value) {
        Values.push_back(Value.m_Value);
    }
    EXPECT_EQ(Values, (std::vector<std::string>{"name", "two words", R"(say "hi")", "last"}));
    EXPECT_EQ(Value.m_Value, "last");
}

TEST(QuotedStringExtraction, WordHonoursFieldWidth)
{
    std::istringstream Stream("abcdef");
    Stream.width(3);
    NVexmoorStringUtil::CQuotedString Target;
    Stream >> Target;
    EXPECT_EQ(Target.m_Value, "abc");
    EXPECT_EQ(Unread(Stream), "def");
}

TEST(QuotedStringExtraction, FailedStreamIsNotReadAndTargetKeepsItsValue)
{
    std::istringstream Stream("abc");
    Stream.setstate(std::ios_base::failbit);
    NVexmoorStringUtil::CQuotedString Target;
    Target.m_Value = "old";
    Stream >> Target;
    EXPECT_EQ(Target.m_Value, "old");
    EXPECT_TRUE(Stream.fail());
    EXPECT_EQ(Unread(Stream), "abc");
}

TEST(EatWhitespace, StopsAtFirstNonWhitespaceOrFailsAtEnd)
{
    struct Case {
        std::string Input;
        std::ios_base::iostate State;
        std::string Unread;
    };
    const std::vector<Case> Cases = {
        {"\t\nx", kGood, "x"},
        {" \v\f\r y z", kGood, "y z"},
        {"x ", kGood, "x "},
        // Bytes above 127 are not white space; 255 is also what the loop
        // starts from before each read.
        {"\xa0x", kGood, "\xa0x"},
        {"\xff", kGood, "\xff"},
        {"", kFailedAtEnd, ""},
        {"   ", kFailedAtEnd, ""},
    };
    for (const Case& Row : Cases) {
        SCOPED_TRACE("input <" + Row.Input + ">");
        std::istringstream Stream(Row.Input);
        std::istream& Returned = NVexmoorStringUtil::EatWhitespace(Stream);
        EXPECT_EQ(&Returned, &Stream);
        EXPECT_EQ(Stream.rdstate(), Row.State);
        EXPECT_EQ(Unread(Stream), Row.Unread);
    }
}

TEST(EatWhitespace, FailedStreamStaysFailedAndUnread)
{
    std::istringstream Stream("  x");
    Stream.setstate(std::ios_base::failbit);
    NVexmoorStringUtil::EatWhitespace(Stream);
    EXPECT_TRUE(Stream.fail());
    EXPECT_EQ(Unread(Stream), "  x");
}

// White space is skipped as the global locale sees it, while the word itself
// ends where the stream's own locale sees white space.
TEST(QuotedStringExtraction, SkipsByGlobalLocaleButEndsWordByStreamLocale)
{
    const std::locale UnderscoreLocale(std::locale::classic(), new UnderscoreIsSpace);

    std::istringstream SkipStream("_x");
    SkipStream.imbue(UnderscoreLocale);
    NVexmoorStringUtil::EatWhitespace(SkipStream);
    EXPECT_EQ(Unread(SkipStream), "_x");

    std::istringstream WordStream(" ab_cd");
    WordStream.imbue(UnderscoreLocale);
    NVexmoorStringUtil::CQuotedString Target;
    WordStream >> Target;
    EXPECT_EQ(Target.m_Value, "ab");
    EXPECT_EQ(Unread(WordStream), "_cd");
}
