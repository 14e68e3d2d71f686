/*
 * Pins down how text is turned into long and double values and back, including the limits of each
 * type. The tests are tables of inputs and expected results, run row by row with a trace that
 * identifies the failing row. For the readers, a variable is preset before each call, so a row
 * checks both the returned flag and whether the variable was touched. The last test joins the two
 * hexadecimal directions by reading back what was written.
 */
#include "utils/string/StringUtil.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <string>
#include <vector>

using namespace NVexmoorStringUtil;
using namespace std::string_literals;

// The range rows below are written for the 64-bit long of this platform.
static_assert(sizeof(long) == 8, "the tables assume a 64-bit long");

namespace {

// Every text-to-number call starts from this value, so a failure that writes
// the out-parameter shows up.
constexpr long kLongBefore = 99;
// No successful row expects 99, so finding it after a call means that nothing was stored.
constexpr double kDoubleBefore = 99.0;

} // namespace

TEST(GetLongFromString, ReadsLeadingDecimalIntegerAndWritesOnlyOnSuccess)
{
    struct Case {
        std::string Text;
        bool Result;
        long Value;
    };
    // One digit is enough for success, and reading ends at the first character that does not fit:
    // "12 34" gives 12, and "0x1A" gives 0 because the base is fixed at ten. One step past either
    // limit of long fails instead of saturating. The literal "\xa0" "5" is split so that the 5 is
    // not taken into the hexadecimal escape.
    const std::vector<Case> Cases = {
        {"42", true, 42},
        {"  -17xyz", true, -17},
        {"+5", true, 5},
        {"007", true, 7},
        {"0x1A", true, 0},
        {"12 34", true, 12},
        {"1,000", true, 1},
        {"\t\n\v\f\r8", true, 8},
        {"2147483648", true, 2147483648L},
        {"-2147483649", true, -2147483649L},
        {"9223372036854775807", true, LONG_MAX},
        {"-9223372036854775808", true, LONG_MIN},
        {"9223372036854775808", false, kLongBefore},
        {"-9223372036854775809", false, kLongBefore},
        {"", false, kLongBefore},
        {"   ", false, kLongBefore},
        {"abc", false, kLongBefore},
        {"- 5", false, kLongBefore},
        {"+", false, kLongBefore},
        {"\xa0" "5", false, kLongBefore},
    };
    for (const Case& Row : Cases) {
        SCOPED_TRACE("text \"" + Row.Text + "\"");
        // Set afresh for each row, so that a value left by the row before cannot hide a missing
        // write.
        long Value = kLongBefore;
        EXPECT_EQ(GetLongFromString(Row.Text, &Value), Row.Result);
        EXPECT_EQ(Value, Row.Value);
    }
}

TEST(GetDoubleFromString, ReadsLeadingDecimalNumberAndWritesOnlyOnSuccess)
{
    struct Case {
        std::string Text;
        bool Result;
        double Value;
    };
    // Trailing text is ignored after a complete number, as in " 2.5abc", but an exponent letter
    // without digits fails the whole text: "1e" does not fall back to 1. The two ends of the range
    // differ as well: "1e-400" is too small and succeeds with 0, while "1e999" is too large and
    // fails.
    const std::vector<Case> Cases = {
        {"3.25", true, 3.25},
        {"-.5", true, -0.5},
        {"5.", true, 5.0},
        {"1e3", true, 1000.0},
        {"+7E+1", true, 70.0},
        {"25e-2", true, 0.25},
        {" 2.5abc", true, 2.5},
        {"1,5", true, 1.0},
        {"0x1p3", true, 0.0},
        {"1e-400", true, 0.0},
        {"1e", false, kDoubleBefore},
        {"2.5E+", false, kDoubleBefore},
        {".", false, kDoubleBefore},
        {"-", false, kDoubleBefore},
        {"", false, kDoubleBefore},
        {"  ", false, kDoubleBefore},
        {"inf", false, kDoubleBefore},
        {"nan", false, kDoubleBefore},
        {"1e999", false, kDoubleBefore},
        {"-1e999", false, kDoubleBefore},
    };
    for (const Case& Row : Cases) {
        SCOPED_TRACE("text \"" + Row.Text + "\"");
        double Value = kDoubleBefore;
        EXPECT_EQ(GetDoubleFromString(Row.Text, &Value), Row.Result);
        // Exact comparison works because the expected values, such as 3.25 and 0.25, have exact
        // binary forms. A new row with a value like 0.1 would also depend on correct rounding.
        EXPECT_EQ(Value, Row.Value);
    }
}

TEST(GetStringFromLong, WritesPlainDecimal)
{
    struct Case {
        long Value;
        std::string Expected;
    };
    // 2147483648 is one more than a 32-bit int holds, so a conversion that narrows the value shows
    // up. LONG_MIN has no positive counterpart in long, so negating it first would overflow.
    const std::vector<Case> Cases = {
        {0, "0"},
        {-1, "-1"},
        {1000, "1000"},
        {2147483648L, "2147483648"},
        {LONG_MAX, "9223372036854775807"},
        {LONG_MIN, "-9223372036854775808"},
    };
    for (const Case& Row : Cases) {
        SCOPED_TRACE(Row.Expected);
        EXPECT_EQ(GetStringFromLong(Row.Value), Row.Expected);
    }
}

TEST(GetHexFromLong, WritesPrefixAndZeroPaddedLowerCaseDigits)
{
    struct Case {
        long Value;
        int NumDigits;
        std::string Expected;
    };
    // NumDigits is a minimum that leaves out the prefix and never cuts digits off: 255 gives
    // "0x00ff" for 4 and "0xff" for 1. Zero and negative counts add no padding. Negative values
    // appear as their 64-bit two's complement pattern, so -1 has 16 digits and a count of 20 puts
    // four zeros before them.
    const std::vector<Case> Cases = {
        {255, 4, "0x00ff"},
        {255, 2, "0xff"},
        {255, 1, "0xff"},
        {0, 0, "0x0"},
        {0, 4, "0x0000"},
        {10, -3, "0xa"},
        {171, 4, "0x00ab"},
        {0xabcdef, 8, "0x00abcdef"},
        {-1, 4, "0xffffffffffffffff"},
        {-1, 10, "0xffffffffffffffff"},
        {-1, 20, "0x0000ffffffffffffffff"},
        {LONG_MAX, 1, "0x7fffffffffffffff"},
        {LONG_MIN, 0, "0x8000000000000000"},
    };
    for (const Case& Row : Cases) {
        SCOPED_TRACE(Row.Expected);
        EXPECT_EQ(GetHexFromLong(Row.Value, Row.NumDigits), Row.Expected);
    }
}

TEST(GetStringFromDouble, WritesGeneralNotationWithSixSignificantDigits)
{
    struct Case {
        double Value;
        std::string Expected;
    };
    // Trailing zeros and a bare point are dropped, so 3.0 gives "3". The exponent form starts at a
    // decimal exponent of 6 or below -4: 100000 and 0.0001 stay plain, while 1.0e6 becomes "1e+06"
    // and 0.00001 becomes "1e-05".
    const std::vector<Case> Cases = {
        {3.0, "3"},
        {0.5, "0.5"},
        {1.0 / 3.0, "0.333333"},
        {2.0 / 3.0, "0.666667"},
        {123456.0, "123456"},
        {1.0e5, "100000"},
        {1.0e6, "1e+06"},
        {1.234567e6, "1.23457e+06"},
        {1.0e100, "1e+100"},
        {0.0001, "0.0001"},
        {0.000123456789, "0.000123457"},
        {0.00001, "1e-05"},
        {-2.5, "-2.5"},
        {-0.0, "-0"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const Case& Row : Cases) {
        SCOPED_TRACE(Row.Expected);
        EXPECT_EQ(GetStringFromDouble(Row.Value), Row.Expected);
    }
}

TEST(GetLongFromHex, ScansWithBasePrefixAndAlwaysSucceeds)
{
    struct Case {
        std::string Text;
        long Value;
    };
    // The prefix picks the base: 0x means 16, a leading zero 8, and anything else 10. So "010"
    // gives 8, "1A" stops after the 1, and "ff" has no digit to read. "\0" "12" is split because
    // \012 would be a single octal escape, and the s suffix keeps the characters after the zero.
    const std::vector<Case> Cases = {
        {"0x1A", 26},
        {"0X1a", 26},
        {" -0x10", -16},
        {"26", 26},
        {"010", 8},
        {"1A", 1},
        {"0x00ff", 255},
        {"0x7fffffffffffffff", LONG_MAX},
        {"-0x8000000000000000", LONG_MIN},
        // Beyond the range of long the scan saturates.
        {"0xffffffffffffffff", LONG_MAX},
        {"-0x10000000000000000", LONG_MIN},
        // The text ends at an embedded zero character.
        {"0x1\0f"s, 1},
        {"\0" "12"s, kLongBefore},
        {"ff", kLongBefore},
        {"", kLongBefore},
        {"  ", kLongBefore},
    };
    for (const Case& Row : Cases) {
        SCOPED_TRACE("text \"" + Row.Text + "\"");
        long Value = kLongBefore;
        // The result is true even when no number was found, so the untouched start value is the
        // only sign of that.
        EXPECT_TRUE(GetLongFromHex(Row.Text, &Value));
        EXPECT_EQ(Value, Row.Value);
    }
}

TEST(GetLongFromHex, ReadsBackWhatGetHexFromLongWritesForNonNegativeValues)
{
    // Negative values are left out because they do not come back: -1 is written as
    // "0xffffffffffffffff", which the scan saturates to LONG_MAX.
    for (long Value : {0L, 1L, 255L, 4096L, 2147483648L, LONG_MAX}) {
        for (int NumDigits : {0, 4, 20}) {
            const std::string Text = GetHexFromLong(Value, NumDigits);
            SCOPED_TRACE(Text);
            // -1 is not among the tested values, so a scan that stores nothing fails the
            // comparison.
            long ReadBack = -1;
            GetLongFromHex(Text, &ReadBack);
            EXPECT_EQ(ReadBack, Value);
        }
    }
}
