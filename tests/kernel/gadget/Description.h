// What a gadget shows the host: the device's identity and the interfaces of
// its one configuration, as USB descriptors state them. A device model
// describes its device in these terms; the gadget turns them into configfs
// attributes and FunctionFS or f_hid descriptors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gadget {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kHidClass = 3;
constexpr std::uint8_t kVendorClass = 0xFF;
constexpr std::uint8_t kInterrupt = 3;  // bmAttributes transfer types
constexpr std::uint8_t kBulk = 2;

struct DeviceIdentity {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t deviceRelease = 0x0100;    // bcdDevice
    std::uint8_t configurationValue = 1;     // of the one configuration
    std::string manufacturer = "libNativeIoPipe tests";
    std::string product = "gadget";
    std::string serialNumber;                // none when empty
};

struct EndpointDescription {
    bool in = true;
    std::uint8_t type = kInterrupt;
    std::uint16_t maxPacketSize = 64;
    // bInterval as a full-speed device states it, in frames; the gadget
    // states the same period at high speed in microframes.
    std::uint8_t interval = 1;
};

struct InterfaceDescription {
    std::uint8_t interfaceClass = kHidClass;
    std::uint8_t interfaceSubClass = 0;
    std::uint8_t interfaceProtocol = 0;
    std::vector<EndpointDescription> endpoints;
    // A HID interface's report descriptor; its HID descriptor goes into the
    // configuration and both are answered on the control pipe.
    Bytes reportDescriptor;
    std::string name;  // iInterface, none when empty
};

// A vendor-defined HID report descriptor: one input and one output report
// of `length` bytes each, without report IDs.
Bytes vendorReportDescriptor(std::uint8_t length);

}  // namespace gadget
