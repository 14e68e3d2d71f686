// One recorded platform call, as the client made it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "simplatform/Time.h"

#pragma GCC visibility push(default)

namespace sim {

struct Call {
    std::string operation;  // the platform function or interface entry, e.g. "WritePipe"
    // In call order. Numbers are decimal, or hexadecimal with 0x; objects are
    // named by kind and serial ("CFNumber#4"), registry handles in hexadecimal.
    std::vector<std::pair<std::string, std::string>> arguments;
    std::vector<std::uint8_t> data;  // the bytes sent by WritePipe and DeviceRequest
    std::string result;              // codes in hexadecimal, objects by name
    Time time{};
    int thread = 0;  // 1 for the first thread that made a platform call, and so on

    // The argument's text, "" if there is none of that name.
    std::string argument(std::string_view name) const;
    // The argument as a number (decimal or 0x-hexadecimal); 0 if absent.
    std::uint64_t number(std::string_view name) const;
    // One line, e.g.
    // "WritePipe(self=IOUSBInterfaceInterface#3, pipeRef=2, size=2, data=01 02) = 0x0 @ 0.001000000".
    std::string text() const;
};

}  // namespace sim

#pragma GCC visibility pop
