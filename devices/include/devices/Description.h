// A USB device described as plain data: its identifiers, the active
// configuration, the control pipe, the interfaces with their endpoints, the
// strings it names itself with, and how many input reports it holds while the
// host asks for none. Each transport presents the same description in its
// own form (registry entries, descriptors and sysfs attributes, gadget
// descriptors).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#pragma GCC visibility push(default)

namespace devices {

enum class Direction : std::uint8_t { Out = 0, In = 1 };
// The transfer type bits of bmAttributes.
enum class TransferType : std::uint8_t { Control = 0, Isochronous = 1, Bulk = 2, Interrupt = 3 };
// bInterfaceClass. The host's HID driver takes a HID interface when the
// device appears; a vendor-specific one has no driver.
enum class InterfaceClass : std::uint8_t { Hid = 3, Vendor = 0xFF };

struct Endpoint {
    std::uint8_t number = 1;  // 1..15; the direction is separate
    Direction direction = Direction::In;
    TransferType type = TransferType::Interrupt;
    std::uint16_t maxPacketSize = 64;
    std::uint8_t interval = 1;  // bInterval, as reported

    // bEndpointAddress: the number, with bit 7 set for IN.
    std::uint8_t address() const;
    // Interrupt and bulk endpoints carry reports.
    bool carriesReports() const;
};

Endpoint interruptIn(std::uint8_t number, std::uint16_t maxPacketSize, std::uint8_t interval = 1);
Endpoint interruptOut(std::uint8_t number, std::uint16_t maxPacketSize, std::uint8_t interval = 1);
Endpoint bulkIn(std::uint8_t number, std::uint16_t maxPacketSize);
Endpoint bulkOut(std::uint8_t number, std::uint16_t maxPacketSize);

struct Interface {
    std::uint8_t number = 0;
    std::vector<Endpoint> endpoints;
    InterfaceClass interfaceClass = InterfaceClass::Hid;

    // Where the device's input goes: the first IN endpoint that carries
    // reports; null if there is none.
    const Endpoint* inputEndpoint() const;
};

// What the device calls itself, in UTF-8; a string it does not have is unset.
struct Strings {
    std::optional<std::string> manufacturer;
    std::optional<std::string> product;
    std::optional<std::string> serialNumber;
};

// Input reports a device holds per IN endpoint while the host asks for none.
constexpr std::size_t kDefaultInputBufferLimit = 4096;

struct Description {
    std::string name;  // only for reports and records
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint8_t configurationValue = 1;  // of the one configuration, which is active
    std::uint16_t controlMaxPacketSize = 64;  // bMaxPacketSize0
    std::vector<Interface> interfaces;
    Strings strings{};
    std::size_t inputBufferLimit = kDefaultInputBufferLimit;

    // Null if the device has no interface of that number.
    const Interface* interface(std::uint8_t number) const;
};

// Throws std::invalid_argument unless a USB device can be so: a control pipe
// of 1 to 255 bytes, interface numbers used once, at most 30 endpoints each,
// numbered 1 to 15, none of 0 bytes, strings of valid UTF-8 that fit a string
// descriptor, a buffer of at least one report.
void validate(const Description& description);

}  // namespace devices

#pragma GCC visibility pop
