// Text to number and back: what one conversion reads, the other writes back
// to the same value; a failed conversion leaves its target alone.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "tests/fuzz/FuzzCheck.h"
#include "utils/string/StringUtil.h"

using namespace NVexmoorStringUtil;

namespace {

const long g_Untouched = 0x5a5a5a5aL;

void CheckLongText(const std::string& text)
{
    long value = g_Untouched;
    if (!GetLongFromString(text, &value)) {
        FUZZ_CHECK(value == g_Untouched);
        return;
    }
    long again = g_Untouched;
    FUZZ_CHECK(GetLongFromString(GetStringFromLong(value), &again));
    FUZZ_CHECK(again == value);
}

void CheckDoubleText(const std::string& text)
{
    double value = 99.0;
    if (!GetDoubleFromString(text, &value)) {
        FUZZ_CHECK(value == 99.0);
        return;
    }
    FUZZ_CHECK(std::isfinite(value));
    double again = 99.0;
    const std::string written = GetStringFromDouble(value);
    FUZZ_CHECK(GetDoubleFromString(written, &again));
    // Six significant digits: within half a unit of the sixth digit, or both
    // below the smallest normal value, where the relative error is unbounded.
    const double scale = std::fabs(value);
    FUZZ_CHECK(std::fabs(again - value) <= scale * 5e-6 ||
               scale < std::numeric_limits<double>::min());
}

void CheckHexText(const std::string& text)
{
    long value = g_Untouched;
    FUZZ_CHECK(GetLongFromHex(text, &value));
}

void CheckValueRoundTrips(long value, int digits)
{
    long again = g_Untouched;
    FUZZ_CHECK(GetLongFromString(GetStringFromLong(value), &again) && again == value);

    const std::string hex = GetHexFromLong(value, digits);
    FUZZ_CHECK(hex.compare(0, 2, "0x") == 0);
    FUZZ_CHECK(static_cast<long>(hex.size()) - 2 >= digits);
    FUZZ_CHECK(hex.find_first_not_of("0123456789abcdef", 2) == std::string::npos);
    if (value >= 0) {
        again = g_Untouched;
        GetLongFromHex(hex, &again);
        FUZZ_CHECK(again == value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckLongText(text);
    CheckDoubleText(text);
    CheckHexText(text);
    if (size >= sizeof(long) + 1) {
        long value;
        std::memcpy(&value, data, sizeof value);
        CheckValueRoundTrips(value, static_cast<signed char>(data[sizeof value]) % 24);
    }
    return 0;
}
