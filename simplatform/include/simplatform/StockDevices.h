// Ready-made device models, used by tests and the example application.
#pragma once

#include <cstdint>

#include "simplatform/DeviceModel.h"

#pragma GCC visibility push(default)

namespace sim {

// Interface 0: interrupt IN 1 (64 bytes), interrupt OUT 2 (64 bytes);
// control pipe 64 bytes.
DeviceModel echo64Model(std::uint16_t vendorId, std::uint16_t productId);
// Interface 0: interrupt IN 1 (64 bytes) and no OUT endpoint, so output goes
// as SET_REPORT; control pipe 8 bytes.
DeviceModel setReport8Model(std::uint16_t vendorId, std::uint16_t productId);
// The same endpoints as echo64Model, for a device that streams.
DeviceModel streamModel(std::uint16_t vendorId, std::uint16_t productId);

}  // namespace sim

#pragma GCC visibility pop
