// What an emulated USB device is: its descriptors' contents (identifiers,
// configuration, interfaces and endpoints), and what it does with output and
// when it sends input.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "tests/conformance/TestBus.h"

namespace usbfs {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using Duration = std::chrono::nanoseconds;

constexpr std::uint8_t kInterrupt = 3;  // bmAttributes transfer types
constexpr std::uint8_t kBulk = 2;
constexpr std::uint8_t kHidClass = 3;
constexpr std::uint8_t kVendorClass = 0xFF;

struct Endpoint {
    std::uint8_t address = 0x81;  // bit 7 set: IN
    std::uint8_t type = kInterrupt;
    std::uint16_t maxPacketSize = 64;
    std::uint8_t interval = 1;

    bool isIn() const { return (address & 0x80) != 0; }
};

struct Interface {
    std::uint8_t number = 0;
    // A HID interface has the kernel's HID driver bound to it when plugged.
    std::uint8_t interfaceClass = kHidClass;
    std::vector<Endpoint> endpoints;
};

struct DeviceProfile {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint8_t configurationValue = 1;  // of the only configuration, which is active
    std::uint8_t controlMaxPacketSize = 64;
    std::vector<Interface> interfaces;
    // The device node is not readable: opening it fails with EACCES for a
    // process without the right to override file permissions.
    bool accessDenied = false;
};

// What the device sends on the first interrupt IN endpoint of interface 0.
struct Behaviour {
    enum class Kind {
        Silent,  // nothing of its own
        Echo,    // each output report comes back after `latency`, resized to `reportLength`
        Stream,  // a report of `reportLength` every `interval` from plugging, the first
                 // one interval in, starting with its 32-bit little-endian sequence
                 // number; `count` in all, 0 without end
    };
    Kind kind = Kind::Silent;
    Duration latency{};
    Duration interval{};
    std::uint64_t count = 0;
    std::size_t reportLength = 64;
};

// The output reports a device took in, as the conformance suite's test bus
// states them.
using conformance::OutputRoute;
using conformance::ReceivedOutput;

}  // namespace usbfs
