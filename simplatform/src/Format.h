// Text for the record and the accounting report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace simplatform {

std::string hex(std::uint64_t value);
std::string decimal(std::int64_t value);
// "00 01 ff", at most `limit` bytes, then "...".
std::string bytes(const void* data, std::size_t size, std::size_t limit = 64);
std::string pointer(const void* address);
// Durations in seconds with nine decimals.
std::string seconds(std::int64_t nanoseconds);

}  // namespace simplatform
