#include "devices/Description.h"

#include <set>
#include <stdexcept>

#include "Utf16.h"

namespace devices {

std::uint8_t Endpoint::address() const
{
    return static_cast<std::uint8_t>(direction == Direction::In ? 0x80 | number : number);
}

bool Endpoint::carriesReports() const
{
    return type == TransferType::Interrupt || type == TransferType::Bulk;
}

Endpoint interruptIn(std::uint8_t number, std::uint16_t maxPacketSize, std::uint8_t interval)
{
    return {number, Direction::In, TransferType::Interrupt, maxPacketSize, interval};
}

Endpoint interruptOut(std::uint8_t number, std::uint16_t maxPacketSize, std::uint8_t interval)
{
    return {number, Direction::Out, TransferType::Interrupt, maxPacketSize, interval};
}

Endpoint bulkIn(std::uint8_t number, std::uint16_t maxPacketSize)
{
    return {number, Direction::In, TransferType::Bulk, maxPacketSize, 0};
}

Endpoint bulkOut(std::uint8_t number, std::uint16_t maxPacketSize)
{
    return {number, Direction::Out, TransferType::Bulk, maxPacketSize, 0};
}

const Endpoint* Interface::inputEndpoint() const
{
    for (const Endpoint& endpoint : endpoints) {
        if (endpoint.direction == Direction::In && endpoint.carriesReports()) return &endpoint;
    }
    return nullptr;
}

const Interface* Description::interface(std::uint8_t number) const
{
    for (const Interface& candidate : interfaces) {
        if (candidate.number == number) return &candidate;
    }
    return nullptr;
}

namespace {

void validateString(const std::optional<std::string>& text, const char* what)
{
    // A string descriptor is at most 255 bytes: a 2-byte header and UTF-16 code units.
    constexpr std::size_t kMaxCodeUnits = 126;
    if (text && toUtf16(*text, what).size() > kMaxCodeUnits) {
        throw std::invalid_argument(std::string(what) + " does not fit a string descriptor");
    }
}

}  // namespace

void validate(const Description& description)
{
    if (description.controlMaxPacketSize == 0) throw std::invalid_argument("control pipe of 0 bytes");
    if (description.controlMaxPacketSize > 0xFF) throw std::invalid_argument("bMaxPacketSize0 is one byte");
    std::set<std::uint8_t> numbers;
    for (const Interface& interface : description.interfaces) {
        if (!numbers.insert(interface.number).second) throw std::invalid_argument("interface number used twice");
        if (interface.endpoints.size() > 30) throw std::invalid_argument("more than 30 endpoints");
        for (const Endpoint& endpoint : interface.endpoints) {
            if (endpoint.maxPacketSize == 0) throw std::invalid_argument("endpoint of 0 bytes");
            if (endpoint.number == 0 || endpoint.number > 15) {
                throw std::invalid_argument("endpoint numbers are 1 to 15");
            }
        }
    }
    validateString(description.strings.manufacturer, "the manufacturer");
    validateString(description.strings.product, "the product");
    validateString(description.strings.serialNumber, "the serial number");
    if (description.inputBufferLimit == 0) {
        throw std::invalid_argument("an input buffer holds at least one report");
    }
}

}  // namespace devices
