/*
 * Turns numbers, addresses, byte runs and durations into the short text used in the record. The
 * functions share no state, and each returns a string of its own.
 */
#include "Format.h"

#include <cstdio>

namespace simplatform {

std::string hex(std::uint64_t value)
{
    // Room for "0x", the 16 digits of the largest value and the terminator, 19 characters in all.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

std::string decimal(std::int64_t value)
{
    return std::to_string(value);
}

std::string bytes(const void* data, std::size_t size, std::size_t limit)
{
    if (data == nullptr) return size == 0 ? "" : "(null)";
    const auto* first = static_cast<const std::uint8_t*>(data);
    std::string text;
    // With size 3 and limit 2 the text is "00 01 ...".
    for (std::size_t index = 0; index < size && index < limit; ++index) {
        char digits[4];
        std::snprintf(digits, sizeof digits, index == 0 ? "%02x" : " %02x", first[index]);
        text += digits;
    }
    if (size > limit) text += " ...";
    return text;
}

std::string pointer(const void* address)
{
    // How %p prints a null pointer differs between libraries, so null gets a fixed spelling.
    if (address == nullptr) return "NULL";
    char text[24];
    std::snprintf(text, sizeof text, "%p", address);
    return text;
}

std::string seconds(std::int64_t nanoseconds)
{
    char text[40];
    // The remainder is padded to nine digits: 1500000000 gives "1.500000000", and 5 gives
    // "0.000000005".
    std::snprintf(text, sizeof text, "%lld.%09lld", static_cast<long long>(nanoseconds / 1000000000),
                  static_cast<long long>(nanoseconds % 1000000000));
    return text;
}

}  // namespace simplatform
