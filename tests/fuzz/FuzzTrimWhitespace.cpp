// Trimming: the result is the input without its white space at the chosen
// ends, nothing inside is touched, and trimming again changes nothing.
#include <cstdint>
#include <string>

#include "tests/fuzz/FuzzCheck.h"
#include "utils/string/StringUtil.h"

using namespace NVexmoorStringUtil;

namespace {

bool IsSpace(char character)
{
    // The range is the five codes 9 to 13, from tab to carriage return. Comparing codes directly
    // keeps the locale out of the expected result.
    return character == ' ' || (character >= '\t' && character <= '\r');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string::size_type first = 0;
    while (first < text.size() && IsSpace(text[first]))
        ++first;
    std::string::size_type end = text.size();
    while (end > first && IsSpace(text[end - 1]))
        --end;
    // Counted apart from end, which stops at first. For two spaces, first and end are both 2, but
    // trimming only the back must leave nothing, so backEnd has to run down to 0.
    std::string::size_type backEnd = text.size();
    while (backEnd > 0 && IsSpace(text[backEnd - 1]))
        --backEnd;

    // The expected strings come from the indices above, not from the function under test. The last
    // row sets neither end, so the text must come back whole.
    const struct {
        ETrimType type;
        std::string expected;
    } cases[] = {
        {TRIM_FRONT, text.substr(first)},
        {TRIM_BACK, text.substr(0, backEnd)},
        {TRIM_FRONT_AND_BACK, text.substr(first, end - first)},
        {static_cast<ETrimType>(0), text},
    };
    for (const auto& rCase : cases) {
        std::string trimmed = text;
        TrimWhitespace(trimmed, rCase.type);
        FUZZ_CHECK(trimmed == rCase.expected);
        std::string twice = trimmed;
        TrimWhitespace(twice, rCase.type);
        FUZZ_CHECK(twice == trimmed);
    }
    return 0;
}
