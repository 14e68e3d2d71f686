/*
 * Checks the functions that join strings and long values into one message text. The builders run
 * while the table is being filled, so the loop only compares finished texts, and the builder's
 * name in a row serves just to label a failure.
 */
#include "utils/general/VexmoorDebug.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

// Distinct arguments in every row, so a builder that drops, repeats or swaps
// one gives a different text.
TEST(MessageBuilders, ConcatenateArgumentsInOrderWithoutSeparators)
{
    struct Case {
        const char* Builder;
        std::string Built;
        std::string Expected;
    };
    // The sign comes from the number alone, so "min" and LONG_MIN meet directly as
    // "min-9223372036854775808". That row and the LONG_MAX one need a 64-bit long.
    const std::vector<Case> Cases = {
        {"StringString", GetStringFromStringString("ab", "cd"), "abcd"},
        {"StringString", GetStringFromStringString("", ""), ""},
        {"StringStringString", GetStringFromStringStringString("a", "b", "c"), "abc"},
        {"StringStringStringLong", GetStringFromStringStringStringLong("x=", "", ": ", -7),
         "x=: -7"},
        {"StringStringLongLong", GetStringFromStringStringLongLong("a", "b", 12, -34),
         "ab12-34"},
        {"StringStringLong", GetStringFromStringStringLong("n", " is ", LONG_MAX),
         "n is 9223372036854775807"},
        {"StringLongStringString", GetStringFromStringLongStringString("id=", 5, " ", "end"),
         "id=5 end"},
        {"StringLong", GetStringFromStringLong("", 0), "0"},
        {"StringLong", GetStringFromStringLong("min", LONG_MIN), "min-9223372036854775808"},
    };
    for (const Case& Row : Cases) {
        SCOPED_TRACE(Row.Builder);
        EXPECT_EQ(Row.Built, Row.Expected);
    }
}
