/*
 * Generates the byte patterns and reads back the number that numberedReport and streamReport put
 * in front.
 */
#include "tests/support/Reports.h"

namespace testsupport {

Bytes report(std::size_t size, std::uint8_t first)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

// Starts lie 16 apart and wrap at 256, so report 16 equals report 0.
std::vector<Bytes> reports(std::size_t count, std::size_t size, std::uint8_t first)
{
    std::vector<Bytes> all;
    for (std::size_t i = 0; i < count; ++i)
        all.push_back(report(size, static_cast<std::uint8_t>(first + 16 * i)));
    return all;
}

Bytes numberedReport(std::size_t size, std::uint32_t number)
{
    Bytes bytes(size, 0xEE);
    // Lowest byte first: 0x01020304 gives 04 03 02 01. A size below 4 keeps only the low bytes.
    for (std::size_t i = 0; i < 4 && i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(number >> (8 * i));
    return bytes;
}

// Needs four readable bytes. Each is widened before its shift, so a top byte of 128 or more cannot
// overflow a signed int.
std::uint32_t numberOf(const std::uint8_t* report)
{
    return static_cast<std::uint32_t>(report[0]) | static_cast<std::uint32_t>(report[1]) << 8 |
           static_cast<std::uint32_t>(report[2]) << 16 | static_cast<std::uint32_t>(report[3]) << 24;
}

Bytes streamReport(std::uint32_t number, std::size_t size)
{
    Bytes bytes = numberedReport(size, number);
    // Number 300 puts 304 mod 256 = 48 into byte 4.
    for (std::size_t i = 4; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(number + i);
    return bytes;
}

}  // namespace testsupport
