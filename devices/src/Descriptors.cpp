#include "devices/Descriptors.h"

#include "Utf16.h"

namespace devices {
namespace {

void put16(Bytes& bytes, std::uint16_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Length of the report descriptor a HID descriptor announces; no transport
// asks a device for it yet.
constexpr std::uint16_t kReportDescriptorLength = 34;

const std::optional<std::string>& stringAt(const Description& description, std::uint8_t index)
{
    static const std::optional<std::string> s_None;
    switch (index) {
    case kManufacturerString: return description.strings.manufacturer;
    case kProductString: return description.strings.product;
    case kSerialNumberString: return description.strings.serialNumber;
    default: return s_None;
    }
}

std::uint8_t indexIfPresent(const Description& description, std::uint8_t index)
{
    return stringAt(description, index) ? index : 0;
}

}  // namespace

Bytes deviceDescriptor(const Description& description)
{
    Bytes bytes{18, 1};
    put16(bytes, 0x0200);  // bcdUSB
    bytes.insert(bytes.end(), {0, 0, 0, static_cast<std::uint8_t>(description.controlMaxPacketSize)});
    put16(bytes, description.vendorId);
    put16(bytes, description.productId);
    put16(bytes, 0x0100);  // bcdDevice
    bytes.insert(bytes.end(), {indexIfPresent(description, kManufacturerString),
                               indexIfPresent(description, kProductString),
                               indexIfPresent(description, kSerialNumberString), 1});  // one configuration
    return bytes;
}

Bytes configurationDescriptor(const Description& description)
{
    Bytes body;
    for (const Interface& interface : description.interfaces) {
        const auto interfaceClass = static_cast<std::uint8_t>(interface.interfaceClass);
        body.insert(body.end(), {9, 4, interface.number, 0, static_cast<std::uint8_t>(interface.endpoints.size()),
                                 interfaceClass, 0, 0, 0});
        if (interface.interfaceClass == InterfaceClass::Hid) {
            body.insert(body.end(), {9, 0x21, 0x11, 0x01, 0, 1, 0x22});
            put16(body, kReportDescriptorLength);
        }
        for (const Endpoint& endpoint : interface.endpoints) {
            body.insert(body.end(), {7, 5, endpoint.address(), static_cast<std::uint8_t>(endpoint.type)});
            put16(body, endpoint.maxPacketSize);
            body.push_back(endpoint.interval);
        }
    }
    Bytes bytes{9, 2};
    put16(bytes, static_cast<std::uint16_t>(9 + body.size()));
    bytes.insert(bytes.end(), {static_cast<std::uint8_t>(description.interfaces.size()),
                               description.configurationValue, 0, 0x80, 50});
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

Bytes stringDescriptor(const Description& description, std::uint8_t index)
{
    Bytes bytes{0, 3};
    if (index == 0) {
        put16(bytes, kLanguageId);
    } else if (const std::optional<std::string>& text = stringAt(description, index)) {
        for (char16_t unit : toUtf16(*text, "a string")) put16(bytes, unit);
    } else {
        return {};
    }
    bytes[0] = static_cast<std::uint8_t>(bytes.size());
    return bytes;
}

}  // namespace devices
