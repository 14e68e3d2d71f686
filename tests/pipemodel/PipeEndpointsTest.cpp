// The endpoints a pipe uses and the report sizes they fix, from the
// endpoints of an interface in the order the platform lists them.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "common/PipeEndpoints.h"

namespace pipemodel {
namespace {

// Feeds the endpoints of one scripted interface, one by one, to a CPipeEndpointChoice and compares
// what Get answers with the row's expectation. The four helpers build the endpoints, the control
// one with address 0, and each row lists them in the order they are added, because order decides
// between several endpoints of the same kind. Rows that can serve a pipe check both addresses, the
// kind of output and both report sizes. Rows that can't must be refused without a write to the
// result.
CUsbEndpoint control(std::int32_t size) { return {USB_ENDPOINT_DEFAULT_CONTROL, 0, size}; }
CUsbEndpoint in(std::uint8_t address, std::int32_t size) { return {USB_ENDPOINT_INTERRUPT_IN, address, size}; }
CUsbEndpoint out(std::uint8_t address, std::int32_t size) { return {USB_ENDPOINT_INTERRUPT_OUT, address, size}; }
CUsbEndpoint other(std::uint8_t address, std::int32_t size) { return {USB_ENDPOINT_OTHER, address, size}; }

// When chosen is false, expected is never compared, so those rows pass kNone only to fill the
// field.
struct EndpointCase {
    const char* name;
    std::vector<CUsbEndpoint> endpoints;
    bool chosen;
    CPipeEndpoints expected;
};

void PrintTo(const EndpointCase& c, std::ostream* os) { *os << c.name; }

class EndpointChoiceTest : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(EndpointChoiceTest, ChoosesTheEndpointsAndSizes)
{
    const EndpointCase& c = GetParam();
    CPipeEndpointChoice choice;
    for (const CUsbEndpoint& endpoint : c.endpoints)
        choice.Add(endpoint);
    // Values no row expects, so a Get that answers false but still writes a field shows up as a
    // difference. For a refused row these same values are what the comparisons below want back.
    const CPipeEndpoints untouched{0xEE, 0xEE, true, -1, -1};
    CPipeEndpoints got = untouched;
    // Stops here on a wrong answer, since the field comparisons would then be made against the
    // wrong set of values.
    ASSERT_EQ(choice.Get(&got), c.chosen);
    const CPipeEndpoints& want = c.chosen ? c.expected : untouched;
    EXPECT_EQ(got.m_InAddress, want.m_InAddress);
    EXPECT_EQ(got.m_OutAddress, want.m_OutAddress);
    EXPECT_EQ(got.m_IsControlOut, want.m_IsControlOut);
    EXPECT_EQ(got.m_InputReportSize, want.m_InputReportSize);
    EXPECT_EQ(got.m_OutputReportSize, want.m_OutputReportSize);
}

// Names for the m_IsControlOut column. With control output the expected output address is 0, the
// control pipe's own.
constexpr bool kControlOut = true;
constexpr bool kInterruptOut = false;
const CPipeEndpoints kNone{};

// The rows around the 16-byte case fix its limits: control output of 8 with input of 64 gives 16,
// while control output of 16, input of 32, or interrupt output of 8 each leave the input size
// alone. It depends on the endpoints finally chosen: inputs of 32 and then 64 beside an 8-byte
// control pipe give address 0x83 and 16. A later interrupt endpoint replaces an earlier one of its
// direction, but a control pipe never displaces an interrupt OUT, even when listed after it.
INSTANTIATE_TEST_SUITE_P(
    Interfaces, EndpointChoiceTest,
    ::testing::Values(
        // Input of 64 bytes with output on an 8-byte control pipe is read as 16.
        EndpointCase{"ControlOut8WithIn64ReadsSixteen", {control(8), in(0x81, 64)}, true,
                     {0x81, 0, kControlOut, 16, 8}},
        EndpointCase{"ControlOut16KeepsIn64", {control(16), in(0x81, 64)}, true,
                     {0x81, 0, kControlOut, 64, 16}},
        EndpointCase{"ControlOut8WithIn32KeepsIn32", {control(8), in(0x81, 32)}, true,
                     {0x81, 0, kControlOut, 32, 8}},
        EndpointCase{"InterruptOut8WithIn64KeepsIn64", {control(8), in(0x81, 64), out(0x02, 8)},
                     true, {0x81, 0x02, kInterruptOut, 64, 8}},
        EndpointCase{"SixteenFromTheLastInEndpoint", {control(8), in(0x81, 32), in(0x83, 64)}, true,
                     {0x83, 0, kControlOut, 16, 8}},
        EndpointCase{"InterruptOutReplacesTheControlPipe", {control(64), in(0x81, 32), out(0x02, 16)},
                     true, {0x81, 0x02, kInterruptOut, 32, 16}},
        EndpointCase{"InterruptOutBeforeIn", {control(64), out(0x01, 16), in(0x82, 32)}, true,
                     {0x82, 0x01, kInterruptOut, 32, 16}},
        EndpointCase{"LastInAndLastOutWin",
                     {control(64), in(0x81, 32), out(0x02, 8), in(0x83, 64), out(0x04, 24)}, true,
                     {0x83, 0x04, kInterruptOut, 64, 24}},
        EndpointCase{"ControlPipeAfterAnInterruptOutCarriesNothing",
                     {out(0x01, 16), control(8), in(0x82, 64)}, true,
                     {0x82, 0x01, kInterruptOut, 64, 16}},
        EndpointCase{"OtherEndpointsAreIgnored",
                     {control(64), other(0x81, 512), in(0x82, 32), other(0x03, 512)}, true,
                     {0x82, 0, kControlOut, 32, 64}},
        EndpointCase{"InterruptOutWithoutAControlPipe", {in(0x81, 32), out(0x02, 16)}, true,
                     {0x81, 0x02, kInterruptOut, 32, 16}},
        EndpointCase{"NoInterruptIn", {control(64), out(0x01, 64), other(0x82, 64)}, false, kNone},
        EndpointCase{"NothingForOutput", {in(0x81, 64)}, false, kNone},
        EndpointCase{"NoEndpointsAtAll", {}, false, kNone}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pipemodel
