#include "gadget/FunctionFsDescriptors.h"

#include <linux/usb/functionfs.h>

#include <algorithm>

namespace gadget {
namespace {

constexpr std::uint8_t kInterfaceType = 4;
constexpr std::uint8_t kEndpointType = 5;
constexpr std::uint8_t kHidType = 0x21;
constexpr std::uint8_t kReportType = 0x22;

void appendLe16(Bytes& bytes, unsigned value)
{
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void appendLe32(Bytes& bytes, std::uint32_t value)
{
    appendLe16(bytes, value & 0xFFFF);
    appendLe16(bytes, value >> 16);
}

void putLe32(Bytes& bytes, std::size_t offset, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A full-speed interrupt interval of n frames in the high-speed form,
// 2^(b-1) microframes, at least as often.
std::uint8_t highSpeedInterval(std::uint8_t frames)
{
    const unsigned microframes = 8u * std::max<unsigned>(frames, 1);
    std::uint8_t exponent = 1;
    while ((1u << exponent) <= microframes && exponent < 16)
        ++exponent;
    return exponent;
}

enum class Speed { Full, High };

// The interface's descriptors at one speed; answers how many.
std::uint32_t appendDescriptors(Bytes& bytes, const devices::Interface& interface, Speed speed)
{
    // FunctionFS numbers the function's interfaces itself, from 0.
    bytes.insert(bytes.end(), {9, kInterfaceType, 0, 0, static_cast<std::uint8_t>(interface.endpoints.size()),
                               static_cast<std::uint8_t>(interface.interfaceClass), 0, 0, 0});
    std::uint32_t count = 1;
    if (interface.interfaceClass == devices::InterfaceClass::Hid) {
        const Bytes hid = hidDescriptor(interface);
        bytes.insert(bytes.end(), hid.begin(), hid.end());
        ++count;
    }
    for (const devices::Endpoint& endpoint : interface.endpoints) {
        const bool interrupt = endpoint.type == devices::TransferType::Interrupt;
        unsigned maxPacketSize = endpoint.maxPacketSize;
        std::uint8_t interval = endpoint.interval;
        if (speed == Speed::Full) {
            maxPacketSize = std::min(maxPacketSize, 64u);
        } else if (interrupt) {
            maxPacketSize = std::min(maxPacketSize, 1024u);
            interval = highSpeedInterval(endpoint.interval);
        } else if (endpoint.type == devices::TransferType::Bulk) {
            maxPacketSize = 512;  // the only size high speed allows
        }
        bytes.insert(bytes.end(), {7, kEndpointType, endpoint.address(), static_cast<std::uint8_t>(endpoint.type)});
        appendLe16(bytes, maxPacketSize);
        bytes.push_back(interval);
        ++count;
    }
    return count;
}

std::uint16_t sizeOf(const devices::Endpoint* endpoint)
{
    return endpoint == nullptr ? 0 : endpoint->maxPacketSize;
}

const devices::Endpoint* outputEndpoint(const devices::Interface& interface)
{
    for (const devices::Endpoint& endpoint : interface.endpoints) {
        if (endpoint.direction == devices::Direction::Out && endpoint.carriesReports())
            return &endpoint;
    }
    return nullptr;
}

}  // namespace

Bytes functionFsDescriptors(const devices::Interface& interface)
{
    Bytes bytes;
    appendLe32(bytes, FUNCTIONFS_DESCRIPTORS_MAGIC_V2);
    appendLe32(bytes, 0);  // the length, once known
    appendLe32(bytes, FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC);
    const std::size_t counts = bytes.size();
    appendLe32(bytes, 0);
    appendLe32(bytes, 0);
    putLe32(bytes, counts, appendDescriptors(bytes, interface, Speed::Full));
    putLe32(bytes, counts + 4, appendDescriptors(bytes, interface, Speed::High));
    putLe32(bytes, 4, static_cast<std::uint32_t>(bytes.size()));
    return bytes;
}

Bytes functionFsStrings()
{
    // No interface strings: the device's own are the gadget's.
    Bytes bytes;
    appendLe32(bytes, FUNCTIONFS_STRINGS_MAGIC);
    appendLe32(bytes, 16);  // the length of this header, all there is
    appendLe32(bytes, 0);   // strings
    appendLe32(bytes, 0);   // languages
    return bytes;
}

Bytes reportDescriptor(const devices::Interface& interface)
{
    const std::uint16_t input = sizeOf(interface.inputEndpoint());
    const std::uint16_t outputSize = sizeOf(outputEndpoint(interface));
    const std::uint16_t output = outputSize != 0 ? outputSize : input;
    Bytes bytes{
        0x06, 0x00, 0xFF,  // Usage Page (vendor defined 0xFF00)
        0x09, 0x01,        // Usage (1)
        0xA1, 0x01,        // Collection (application)
        0x15, 0x00,        //   Logical Minimum (0)
        0x26, 0xFF, 0x00,  //   Logical Maximum (255)
        0x75, 0x08,        //   Report Size (8 bits)
    };
    const auto report = [&](std::uint8_t mainItem, std::uint16_t count) {
        bytes.push_back(0x96);  // Report Count, two bytes
        appendLe16(bytes, count);
        bytes.insert(bytes.end(), {0x09, 0x01, mainItem, 0x02});  // Usage (1), data, variable, absolute
    };
    if (input != 0)
        report(0x81, input);  // Input
    if (output != 0)
        report(0x91, output);  // Output
    bytes.push_back(0xC0);  // End Collection
    return bytes;
}

Bytes hidDescriptor(const devices::Interface& interface)
{
    Bytes hid{9, kHidType};
    appendLe16(hid, 0x0111);  // bcdHID
    hid.insert(hid.end(), {0, 1, kReportType});
    appendLe16(hid, static_cast<unsigned>(reportDescriptor(interface).size()));
    return hid;
}

}  // namespace gadget
