/*
 * Builds the two blocks FunctionFS takes on ep0, descriptors and strings, as little-endian byte
 * vectors. The length field, and in the first block the descriptor counts, start as zeros and are
 * filled in once the body behind them is complete. The same interface is appended once for each
 * speed, differing only in packet sizes and intervals.
 */
#include "tests/kernel/gadget/FunctionFsDescriptors.h"

#include <linux/usb/functionfs.h>

#include <algorithm>
#include <stdexcept>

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

// Overwrites a placeholder in place: the four bytes at the offset must already exist, since
// nothing is grown here.
void putLe32(Bytes& bytes, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A full-speed interrupt interval of n frames, in the high-speed form:
// 2^(b-1) microframes, at least as often.
std::uint8_t highSpeedInterval(std::uint8_t frames)
{
    // The loop stops at the first power of two above the period, so 2^(exponent-1) is the largest
    // one within it. 1 frame is 8 microframes and gives 4 (2^3 = 8); 10 frames are 80 and give 7
    // (2^6 = 64, so 8 frames). A zero interval counts as 1.
    const unsigned microframes = 8u * std::max<unsigned>(frames, 1);
    std::uint8_t exponent = 1;
    while ((1u << exponent) <= microframes && exponent < 16)
        ++exponent;
    return exponent;
}

enum class Speed { Full, High };

// The interface's descriptors at one speed; returns how many.
std::uint32_t appendDescriptors(Bytes& bytes, const InterfaceDescription& interface, Speed speed)
{
    // The last byte is the string index: 1 refers to the single string functionFsStrings writes,
    // so both must test the name alike.
    bytes.insert(bytes.end(), {9, kInterfaceType, 0, 0, static_cast<std::uint8_t>(interface.endpoints.size()),
                               interface.interfaceClass, interface.interfaceSubClass,
                               interface.interfaceProtocol, static_cast<std::uint8_t>(interface.name.empty() ? 0 : 1)});
    std::uint32_t count = 1;
    if (!interface.reportDescriptor.empty()) {
        const Bytes hid = hidDescriptor(interface.reportDescriptor);
        bytes.insert(bytes.end(), hid.begin(), hid.end());
        ++count;
    }
    std::uint8_t number = 0;
    for (const EndpointDescription& endpoint : interface.endpoints) {
        ++number;
        const bool interrupt = endpoint.type == kInterrupt;
        unsigned maxPacketSize = endpoint.maxPacketSize;
        std::uint8_t interval = interrupt ? endpoint.interval : 0;
        if (speed == Speed::Full) {
            maxPacketSize = std::min(maxPacketSize, 64u);
        } else {
            // Bulk endpoints at high speed have a fixed packet size of 512, whatever the
            // description says.
            maxPacketSize = interrupt ? std::min(maxPacketSize, 1024u) : 512u;
            if (interrupt)
                interval = highSpeedInterval(endpoint.interval);
        }
        // Bit 7 of the address marks IN: a first endpoint that is IN becomes 0x81, a second that
        // is OUT 0x02.
        bytes.insert(bytes.end(), {7, kEndpointType,
                                   static_cast<std::uint8_t>(endpoint.in ? 0x80 | number : number), endpoint.type});
        appendLe16(bytes, maxPacketSize);
        bytes.push_back(interval);
        ++count;
    }
    return count;
}

}  // namespace

Bytes hidDescriptor(const Bytes& reportDescriptor)
{
    Bytes hid{9, kHidType};
    appendLe16(hid, 0x0111);  // bcdHID
    hid.insert(hid.end(), {0, 1, kReportType});
    // The host learns from this length how much to ask for: the 27 bytes of vendorReportDescriptor
    // become 0x1B, 0x00.
    appendLe16(hid, static_cast<unsigned>(reportDescriptor.size()));
    return hid;
}

Bytes functionFsDescriptors(const InterfaceDescription& interface)
{
    // An endpoint address has four bits for the number, and 0 is the control pipe.
    if (interface.endpoints.size() > 15)
        throw std::invalid_argument("an interface has at most 15 endpoints besides the control pipe");
    Bytes bytes;
    appendLe32(bytes, FUNCTIONFS_DESCRIPTORS_MAGIC_V2);
    appendLe32(bytes, 0);  // the length, once known
    appendLe32(bytes, FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC);
    // Offset 12, after magic, length and flags; the high-speed count follows at 16 and the
    // descriptors start at 20.
    const std::size_t counts = bytes.size();
    appendLe32(bytes, 0);
    appendLe32(bytes, 0);
    // The descriptors are appended while the argument is evaluated, before putLe32 writes, so a
    // reallocation of the vector does no harm. Full speed must come first, as the counts do.
    putLe32(bytes, counts, appendDescriptors(bytes, interface, Speed::Full));
    putLe32(bytes, counts + 4, appendDescriptors(bytes, interface, Speed::High));
    // The length covers the whole block, header included: a HID interface with two endpoints takes
    // 9 + 9 + 7 + 7 = 32 bytes per speed, so 20 + 64 = 84.
    putLe32(bytes, 4, static_cast<std::uint32_t>(bytes.size()));
    return bytes;
}

Bytes functionFsStrings(const InterfaceDescription& interface)
{
    Bytes bytes;
    appendLe32(bytes, FUNCTIONFS_STRINGS_MAGIC);
    appendLe32(bytes, 0);
    // Without a name both counts are 0 and the block is its 16-byte header alone.
    const bool named = !interface.name.empty();
    appendLe32(bytes, named ? 1 : 0);  // strings
    appendLe32(bytes, named ? 1 : 0);  // languages
    if (named) {
        appendLe16(bytes, 0x0409);  // English (United States)
        bytes.insert(bytes.end(), interface.name.begin(), interface.name.end());
        bytes.push_back(0);
    }
    putLe32(bytes, 4, static_cast<std::uint32_t>(bytes.size()));
    return bytes;
}

}  // namespace gadget
