// Quoted-string extraction over arbitrary input: a failed extraction leaves
// its target alone, and every value that can be written in quotes reads back.
#include <cstdint>
#include <sstream>
#include <string>

#include "tests/fuzz/FuzzCheck.h"
#include "utils/string/StringUtil.h"

using NVexmoorStringUtil::CQuotedString;

namespace {

// The quoted form of a value: each double quote escaped with a backslash.
std::string Quote(const std::string& value)
{
    std::string quoted = "\"";
    for (char character : value) {
        if (character == '"')
            quoted += '\\';
        quoted += character;
    }
    return quoted + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::istringstream stream(text);
    std::string::size_type consumed = 0;
    for (;;) {
        CQuotedString value;
        value.m_Value = "untouched";
        stream >> value;
        if (stream.fail()) {
            FUZZ_CHECK(value.m_Value == "untouched");
            break;
        }
        // Every extraction consumes input; a quoted value holds none of its
        // delimiters unescaped.
        const std::streamoff position = stream.eof() ? static_cast<std::streamoff>(size)
                                                     : static_cast<std::streamoff>(stream.tellg());
        FUZZ_CHECK(position > static_cast<std::streamoff>(consumed));
        consumed = static_cast<std::string::size_type>(position);
        if (stream.eof())
            break;
    }

    // Any value that does not end in a backslash survives quoting.
    if (text.empty() || text.back() != '\\') {
        std::istringstream quoted(Quote(text) + " tail");
        CQuotedString value;
        quoted >> value;
        FUZZ_CHECK(!quoted.fail());
        FUZZ_CHECK(value.m_Value == text);
        std::string rest;
        quoted >> rest;
        FUZZ_CHECK(rest == "tail");
    }
    return 0;
}
