// Reading an interface's endpoints from a configuration descriptor as the
// device sent it: which endpoints are taken, in what order, and what a
// malformed block gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "osx/UsbConfigurationDescriptor.h"

namespace test {
namespace {

using Block = std::vector<std::uint8_t>;

// Puts the nine-byte configuration header before the given descriptors and then fills in the total
// length, low byte first, once the size is known. For the InterruptInAndOut case that is 9 + 9 + 9
// + 7 + 7 = 41, so bytes 2 and 3 become 41 and 0. The length always agrees with the bytes present,
// even when a descriptor inside is malformed.
Block configuration(std::uint8_t numInterfaces, std::initializer_list<Block> rest)
{
    Block block{9, 2, 0, 0, numInterfaces, 1, 0, 0x80, 50};
    for (const Block& descriptor : rest)
        block.insert(block.end(), descriptor.begin(), descriptor.end());
    block[2] = static_cast<std::uint8_t>(block.size());
    block[3] = static_cast<std::uint8_t>(block.size() >> 8);
    return block;
}

Block interface(std::uint8_t number, std::uint8_t alternate, std::uint8_t numEndpoints)
{
    return {9, 4, number, alternate, numEndpoints, 3, 0, 0, 0};
}

// A HID descriptor, which sits between an interface and its endpoints.
const Block hid = {9, 0x21, 0x11, 0x01, 0, 1, 0x22, 0x20, 0};

// Bit 7 of the address marks an IN endpoint, and attributes 3 means interrupt, 2 bulk. The packet
// size is split low byte first: 0x1840 is stored as 0x40, 0x18.
Block endpoint(std::uint8_t address, std::uint8_t attributes, std::uint16_t maxPacketSize)
{
    return {7, 5, address, attributes, static_cast<std::uint8_t>(maxPacketSize),
            static_cast<std::uint8_t>(maxPacketSize >> 8), 1};
}

// The sizes and addresses are compared only when `found` is true, so a case expecting failure
// gives just {false}.
struct Chosen {
    bool found;
    int inputSize = 0;
    int outputSize = 0;
    int inAddress = 0;
    int outAddress = 0;
};

struct DescriptorCase {
    const char* name;
    Block block;
    Chosen expected;
};

// GoogleTest calls this to describe a parameter, so a failure shows the case's name and not the
// bytes of its block.
void PrintTo(const DescriptorCase& c, std::ostream* os) { *os << c.name; }

class ConfigurationDescriptorTest : public ::testing::TestWithParam<DescriptorCase> {};

// The control pipe of 64 bytes comes first, as the HID route adds it.
TEST_P(ConfigurationDescriptorTest, TakesTheEndpointsOfAlternateSettingZeroOfTheInterface)
{
    const DescriptorCase& c = GetParam();
    CPipeEndpointChoice choice;
    // This is where an expected output size of 64 with an OUT address of 0 comes from: a case
    // without an interrupt OUT endpoint falls back to this entry.
    choice.Add(CUsbEndpoint{USB_ENDPOINT_DEFAULT_CONTROL, 0, 64});
    // The return value and the choice are checked separately. In ZeroLengthDescriptor a good
    // interrupt IN endpoint precedes the broken descriptor, and the choice must still be empty
    // afterwards, so endpoints read before the fault must not be left in it.
    EXPECT_EQ(AddInterfaceEndpoints(c.block.data(), c.block.size(), 0, choice), c.expected.found);
    CPipeEndpoints endpoints{};
    // Without an interrupt IN endpoint added, the choice has nothing to give.
    ASSERT_EQ(choice.Get(&endpoints), c.expected.found);
    if (!c.expected.found)
        return;
    EXPECT_EQ(endpoints.m_InputReportSize, c.expected.inputSize);
    EXPECT_EQ(endpoints.m_OutputReportSize, c.expected.outputSize);
    EXPECT_EQ(endpoints.m_InAddress, c.expected.inAddress);
    EXPECT_EQ(endpoints.m_OutAddress, c.expected.outAddress);
}

// The sizes differ within a block so that a wrong pick shows: OnlyInterfaceZero offers 8, 16 and
// 32, and only 16 belongs to interface 0. In 0x1840 the low eleven bits are the size, 0x40; the
// bits above them count extra transactions. Of the malformed blocks, a length of 0 would never
// advance a walk, {9, 4, 0} claims nine bytes with three left, and the two short descriptors end
// before the fields their type must have.
INSTANTIATE_TEST_SUITE_P(
    Blocks, ConfigurationDescriptorTest,
    ::testing::Values(
        DescriptorCase{"InterruptInAndOut",
                       configuration(1, {interface(0, 0, 2), hid, endpoint(0x81, 3, 64), endpoint(0x02, 3, 32)}),
                       {true, 64, 32, 0x81, 0x02}},
        DescriptorCase{"NoOutLeavesTheControlPipe", configuration(1, {interface(0, 0, 1), hid, endpoint(0x81, 3, 64)}),
                       {true, 64, 64, 0x81, 0}},
        DescriptorCase{"OnlyInterfaceZero",
                       configuration(2, {interface(1, 0, 1), endpoint(0x83, 3, 8), interface(0, 0, 1),
                                         endpoint(0x81, 3, 16), interface(2, 0, 1), endpoint(0x85, 3, 32)}),
                       {true, 16, 64, 0x81, 0}},
        DescriptorCase{"OnlyAlternateSettingZero",
                       configuration(1, {interface(0, 0, 1), endpoint(0x81, 3, 16), interface(0, 1, 1),
                                         endpoint(0x82, 3, 64)}),
                       {true, 16, 64, 0x81, 0}},
        DescriptorCase{"BulkIgnored",
                       configuration(1, {interface(0, 0, 2), endpoint(0x81, 2, 512), endpoint(0x82, 3, 8)}),
                       {true, 8, 64, 0x82, 0}},
        DescriptorCase{"ExtraTransactionBitsMasked",
                       configuration(1, {interface(0, 0, 1), endpoint(0x81, 3, 0x1840)}), {true, 0x40, 64, 0x81, 0}},
        DescriptorCase{"NoInterfaceZero", configuration(1, {interface(1, 0, 1), endpoint(0x81, 3, 64)}), {false}},
        DescriptorCase{"ZeroLengthDescriptor",
                       configuration(1, {interface(0, 0, 1), endpoint(0x81, 3, 64), Block{0, 5}}), {false}},
        DescriptorCase{"DescriptorPastTheEnd",
                       configuration(1, {interface(0, 0, 1), endpoint(0x81, 3, 64), Block{9, 4, 0}}), {false}},
        DescriptorCase{"ShortInterfaceDescriptor", configuration(1, {Block{4, 4, 0, 0}, endpoint(0x81, 3, 64)}),
                       {false}},
        DescriptorCase{"ShortEndpointDescriptor",
                       configuration(1, {interface(0, 0, 1), Block{4, 5, 0x81, 3}}), {false}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace test
