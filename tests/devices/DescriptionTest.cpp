// What a description may be, and the standard descriptors a device of it
// answers with, strings included.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "devices/Descriptors.h"
#include "devices/Description.h"

namespace {

using devices::Bytes;
using devices::Description;

// Checks which descriptions validate accepts and the exact bytes the descriptor builders return.
// Each test starts from plain(), a valid device with one interface and two interrupt endpoints,
// then changes just the fields it is about. The refusal table calls validate, while the later
// tests hand their device straight to a builder and read the result by byte offset. Multi-byte
// fields are put together low byte first, as USB sends them.
Description plain()
{
    Description device;
    device.vendorId = 0x1234;
    device.productId = 0x5678;
    device.interfaces = {{0, {devices::interruptIn(1, 64), devices::interruptOut(2, 64)}}};
    return device;
}

TEST(DescriptionTest, RefusesWhatNoUsbDeviceCanBe)
{
    // Each row makes one change to an otherwise valid description, so a refusal can only come from
    // that change. The two UTF-8 rows differ in kind: 0xE9 announces a three-byte sequence that
    // never follows, while 0xC0 0xAF spells a one-byte character in two bytes.
    struct Case {
        const char* name;
        std::function<void(Description&)> spoil;
    } const cases[] = {
        {"a control pipe of 0 bytes", [](Description& d) { d.controlMaxPacketSize = 0; }},
        {"a control pipe beyond one byte", [](Description& d) { d.controlMaxPacketSize = 256; }},
        {"an interface number used twice", [](Description& d) { d.interfaces.push_back(d.interfaces[0]); }},
        {"an endpoint of 0 bytes", [](Description& d) { d.interfaces[0].endpoints[0].maxPacketSize = 0; }},
        {"endpoint number 0", [](Description& d) { d.interfaces[0].endpoints[0].number = 0; }},
        {"endpoint number 16", [](Description& d) { d.interfaces[0].endpoints[0].number = 16; }},
        {"31 endpoints",
         [](Description& d) { d.interfaces[0].endpoints.assign(31, devices::interruptIn(1, 8)); }},
        {"a string longer than a descriptor holds",
         [](Description& d) { d.strings.product = std::string(127, 'x'); }},
        {"a string that is not UTF-8", [](Description& d) { d.strings.manufacturer = "caf\xe9"; }},
        {"an overlong UTF-8 form", [](Description& d) { d.strings.serialNumber = "\xc0\xaf"; }},
        {"an input buffer of no report", [](Description& d) { d.inputBufferLimit = 0; }},
    };
    // The unchanged description has to pass first, or the refusals below would prove nothing.
    EXPECT_NO_THROW(devices::validate(plain()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for every row keeps one row's damage out of the next.
        Description spoilt = plain();
        c.spoil(spoilt);
        EXPECT_THROW(devices::validate(spoilt), std::invalid_argument);
    }
    // The longest string that fits: the length field is one byte, and 2 header bytes plus 126
    // UTF-16 units of 2 bytes make 254. One more character would need 256.
    Description longest = plain();
    longest.strings.product = std::string(126, 'x');
    EXPECT_NO_THROW(devices::validate(longest));
}

TEST(DescriptionTest, DeviceDescriptorNamesOnlyTheStringsTheDeviceHas)
{
    Description device = plain();
    device.controlMaxPacketSize = 8;
    device.strings.product = "Echo";
    const Bytes descriptor = devices::deviceDescriptor(device);
    ASSERT_EQ(descriptor.size(), 18u);
    EXPECT_EQ(descriptor[0], 18);
    EXPECT_EQ(descriptor[1], 1);
    EXPECT_EQ(descriptor[7], 8);  // bMaxPacketSize0
    // The shift binds tighter than the bitwise or, so this is 0x34 from byte 8 joined with 0x12
    // moved up from byte 9.
    EXPECT_EQ(descriptor[8] | descriptor[9] << 8, 0x1234);
    EXPECT_EQ(descriptor[10] | descriptor[11] << 8, 0x5678);
    EXPECT_EQ(descriptor[14], 0);                        // no manufacturer
    EXPECT_EQ(descriptor[15], devices::kProductString);  // iProduct
    EXPECT_EQ(descriptor[16], 0);                        // no serial number
    EXPECT_EQ(descriptor[17], 1);                        // one configuration
}

TEST(DescriptionTest, StringDescriptorsAreUtf16WithTheirLanguage)
{
    Description device = plain();
    device.strings.manufacturer = "Vexmoor";
    // U+1F50C takes a surrogate pair: less 0x10000 it is 0xF50C, whose upper ten bits give 0xD83D
    // and lower ten 0xDD0C. With U+00E9 that makes three units, so 2 + 6 = 8 bytes.
    device.strings.serialNumber = "\xc3\xa9\xf0\x9f\x94\x8c";  // U+00E9, then U+1F50C beyond the BMP
    // Index 0 answers with the language table instead of text: length 4, type 3, then language
    // 0x0409 low byte first.
    EXPECT_EQ(devices::stringDescriptor(device, 0), (Bytes{4, 3, 0x09, 0x04}));
    EXPECT_EQ(devices::stringDescriptor(device, devices::kManufacturerString),
              (Bytes{16, 3, 'V', 0, 'e', 0, 'x', 0, 'm', 0, 'o', 0, 'o', 0, 'r', 0}));
    EXPECT_EQ(devices::stringDescriptor(device, devices::kSerialNumberString),
              (Bytes{8, 3, 0xE9, 0x00, 0x3D, 0xD8, 0x0C, 0xDD}));
    // A string the device lacks and an index beyond the known strings both give an empty result,
    // not a descriptor with no text.
    EXPECT_TRUE(devices::stringDescriptor(device, devices::kProductString).empty());
    EXPECT_TRUE(devices::stringDescriptor(device, 4).empty());
}

TEST(DescriptionTest, ConfigurationDescriptorCarriesEveryInterfaceAndEndpoint)
{
    Description device = plain();
    device.configurationValue = 2;
    // The class is spelled out here because an interface that leaves it out, like the one from
    // plain(), is described as HID.
    device.interfaces.push_back({1, {devices::bulkIn(3, 512)}, devices::InterfaceClass::Vendor});
    const Bytes descriptor = devices::configurationDescriptor(device);
    // Configuration (9); HID interface (9), its HID descriptor (9), two
    // endpoints (7 each); vendor interface (9), one endpoint (7).
    ASSERT_EQ(descriptor.size(), 9u + 9 + 9 + 7 + 7 + 9 + 7);
    // The total length covers the whole block of 57 bytes, not just the 9-byte configuration
    // header.
    EXPECT_EQ(descriptor[2] | descriptor[3] << 8, static_cast<int>(descriptor.size()));
    EXPECT_EQ(descriptor[4], 2);  // bNumInterfaces
    EXPECT_EQ(descriptor[5], 2);  // bConfigurationValue
    const std::size_t hidInterface = 9;
    EXPECT_EQ(descriptor[hidInterface + 4], 2);     // bNumEndpoints
    EXPECT_EQ(descriptor[hidInterface + 5], 3);     // HID class
    EXPECT_EQ(descriptor[hidInterface + 9 + 1], 0x21);  // the HID descriptor follows
    // Skips the interface and HID descriptors, 9 bytes each, to reach offset 27. The vendor
    // interface then starts at 41 and its endpoint at 50.
    const std::size_t firstEndpoint = hidInterface + 18;
    // Bit 7 of an endpoint address marks IN, so IN 1 is 0x81 while OUT 2 stays 0x02.
    EXPECT_EQ(descriptor[firstEndpoint + 2], 0x81);  // IN endpoint 1
    EXPECT_EQ(descriptor[firstEndpoint + 3], 3);     // interrupt
    EXPECT_EQ(descriptor[firstEndpoint + 7 + 2], 0x02);
    const std::size_t vendorInterface = firstEndpoint + 14;
    EXPECT_EQ(descriptor[vendorInterface + 2], 1);     // bInterfaceNumber
    EXPECT_EQ(descriptor[vendorInterface + 5], 0xFF);  // vendor class, no HID descriptor
    const std::size_t bulkEndpoint = vendorInterface + 9;
    EXPECT_EQ(descriptor[bulkEndpoint + 1], 5);
    EXPECT_EQ(descriptor[bulkEndpoint + 2], 0x83);
    EXPECT_EQ(descriptor[bulkEndpoint + 3], 2);  // bulk
    // 512 is 0x0200, so this fails if the high byte of the packet size is lost.
    EXPECT_EQ(descriptor[bulkEndpoint + 4] | descriptor[bulkEndpoint + 5] << 8, 512);
}

}  // namespace
