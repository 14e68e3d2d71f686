// Ready-made device models, which the tests, the benchmarks and the example
// application plug on every transport. Each names itself: manufacturer
// "Vexmoor", the product name below and a serial number of its own model.
#pragma once

#include <cstdint>

#include "devices/Description.h"

#pragma GCC visibility push(default)

namespace devices {

// "Echo 64". Interface 0: interrupt IN 1 (64 bytes), interrupt OUT 2 (64
// bytes); control pipe 64 bytes.
Description echo64Model(std::uint16_t vendorId, std::uint16_t productId);
// "SetReport 8". Interface 0: interrupt IN 1 (64 bytes, interval 10) and no
// OUT endpoint, so output goes as SET_REPORT; control pipe 8 bytes.
Description setReport8Model(std::uint16_t vendorId, std::uint16_t productId);
// "Stream 64". The same endpoints as echo64Model, for a device that streams.
Description streamModel(std::uint16_t vendorId, std::uint16_t productId);

}  // namespace devices

#pragma GCC visibility pop
