// Report contents for tests: distinct, recognisable byte patterns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// `size` bytes: first, first + 1, ... (wrapping at 256).
Bytes report(std::size_t size, std::uint8_t first);
// `count` reports of `size` bytes; report i starts at first + 16 * i.
std::vector<Bytes> reports(std::size_t count, std::size_t size, std::uint8_t first);
// `size` bytes that start with `number`, 32-bit little-endian, then 0xEE.
Bytes numberedReport(std::size_t size, std::uint32_t number);
// The number at the start of a numbered report (or of a stream report).
std::uint32_t numberOf(const std::uint8_t* report);
// The simulated platform's stock stream report of `size` bytes: its sequence
// number, 32-bit little-endian, then byte i holds number + i.
Bytes streamReport(std::uint32_t number, std::size_t size);

}  // namespace testsupport
