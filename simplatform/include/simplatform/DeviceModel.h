// A USB device described as data: identifiers, the active configuration, the
// control pipe and the interfaces with their endpoints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

enum class Direction : std::uint8_t { Out = 0, In = 1 };
enum class TransferType : std::uint8_t { Control = 0, Isochronous = 1, Bulk = 2, Interrupt = 3 };

struct Endpoint {
    std::uint8_t number = 1;  // endpoint number, 1..15; the direction is separate
    Direction direction = Direction::In;
    TransferType type = TransferType::Interrupt;
    std::uint16_t maxPacketSize = 64;
    std::uint8_t interval = 1;  // polling interval in frames, as reported
};

inline Endpoint interruptIn(std::uint8_t number, std::uint16_t maxPacketSize, std::uint8_t interval = 1)
{
    return {number, Direction::In, TransferType::Interrupt, maxPacketSize, interval};
}
inline Endpoint interruptOut(std::uint8_t number, std::uint16_t maxPacketSize, std::uint8_t interval = 1)
{
    return {number, Direction::Out, TransferType::Interrupt, maxPacketSize, interval};
}
inline Endpoint bulkIn(std::uint8_t number, std::uint16_t maxPacketSize)
{
    return {number, Direction::In, TransferType::Bulk, maxPacketSize, 0};
}
inline Endpoint bulkOut(std::uint8_t number, std::uint16_t maxPacketSize)
{
    return {number, Direction::Out, TransferType::Bulk, maxPacketSize, 0};
}

// Pipe index i (1..N) of an interface is endpoints[i - 1]; index 0 is the
// device's default control pipe.
struct Interface {
    std::uint8_t number = 0;
    std::vector<Endpoint> endpoints;
};

struct DeviceModel {
    std::string name;  // only for reports and the record
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint8_t configurationValue = 1;  // the active configuration
    std::uint16_t controlMaxPacketSize = 64;
    std::vector<Interface> interfaces;
};

}  // namespace sim
