/*
 * Writes a device profile out as USB descriptor bytes, with 16-bit fields going through one
 * helper. The configuration's body is built before its header, which has to state the length of
 * both. Values are taken as given, and the interface and endpoint counts are narrowed to one byte.
 */
#include "tests/linux/usbfs/Descriptors.h"

namespace usbfs {
namespace {

void put16(Bytes& bytes, std::uint16_t value)
{
    // USB descriptors are little-endian, so 0x0200 is stored as 00 02.
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Length of the report descriptor a HID descriptor announces; the emulated
// devices are never asked for it.
constexpr std::uint16_t kReportDescriptorLength = 34;

}  // namespace

Bytes deviceDescriptor(const DeviceProfile& profile)
{
    Bytes bytes{18, 1};
    put16(bytes, 0x0200);  // bcdUSB
    bytes.insert(bytes.end(), {0, 0, 0, profile.controlMaxPacketSize});
    put16(bytes, profile.vendorId);
    put16(bytes, profile.productId);
    put16(bytes, 0x0100);                     // bcdDevice
    bytes.insert(bytes.end(), {0, 0, 0, 1});  // no strings, one configuration
    return bytes;
}

Bytes configurationDescriptor(const DeviceProfile& profile)
{
    Bytes body;
    for (const Interface& interface : profile.interfaces) {
        body.insert(body.end(), {9, 4, interface.number, 0,
                                 static_cast<std::uint8_t>(interface.endpoints.size()),
                                 interface.interfaceClass, 0, 0, 0});
        if (interface.interfaceClass == kHidClass) {
            // The HID descriptor has to sit between its interface and that interface's endpoints.
            // These seven bytes and the 16-bit length make up the 9 announced in the first.
            body.insert(body.end(), {9, 0x21, 0x11, 0x01, 0, 1, 0x22});
            put16(body, kReportDescriptorLength);
        }
        for (const Endpoint& endpoint : interface.endpoints) {
            body.insert(body.end(), {7, 5, endpoint.address, endpoint.type});
            put16(body, endpoint.maxPacketSize);
            body.push_back(endpoint.interval);
        }
    }
    Bytes bytes{9, 2};
    // The total includes this 9-byte header. One HID interface with two endpoints gives 9 + 9 + 9
    // + 2 * 7 = 41.
    put16(bytes, static_cast<std::uint16_t>(9 + body.size()));
    bytes.insert(bytes.end(), {static_cast<std::uint8_t>(profile.interfaces.size()),
                               profile.configurationValue, 0, 0x80, 50});
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

}  // namespace usbfs
