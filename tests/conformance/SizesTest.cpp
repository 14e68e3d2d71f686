// The report sizes a pipe takes from its interface's endpoints, and the
// interfaces that cannot have a pipe at all.
#include <ostream>
#include <string>

#include "tests/conformance/ConformanceTest.h"

namespace conformance {
namespace {

// Builds a shape from the three packet sizes a report size can come from; the fields not set here
// keep DeviceShape's defaults. The SetReport rows pass 0 for the output endpoint.
DeviceShape shapeOf(OutputRoute route, std::uint16_t input, std::uint16_t output,
                    std::uint16_t control)
{
    DeviceShape shape;
    shape.route = route;
    shape.inputMaxPacketSize = input;
    shape.outputMaxPacketSize = output;
    shape.controlMaxPacketSize = control;
    return shape;
}

// `input` and `output` are the report sizes the pipe is expected to give, in bytes; the endpoints'
// own packet sizes are inside `shape`.
struct SizeCase {
    const char* name;
    DeviceShape shape;
    int input;
    int output;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class SizeTest : public ConformanceTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SizeTest, SizesComeFromTheEndpointsThatCarryTheReports)
{
    const SizeCase& c = GetParam();
    ASSERT_TRUE(open(c.shape, silent()));
    EXPECT_EQ(pipe->GetInputReportSize(), c.input);
    EXPECT_EQ(pipe->GetOutputReportSize(), c.output);

    // The sizes are what travels: one output report as the device receives
    // it, one input report as a read packet holds it.
    const Packets write({testsupport::report(static_cast<std::size_t>(c.output), 1)});
    // With an empty read list the transaction ends once the write is done, so the silent device
    // need not answer.
    EXPECT_TRUE(exchange(pipe, write, Packets(0, 0)).result);
    const std::vector<ReceivedOutput> outputs = bus->outputsReceived(device);
    // Must stop the test on a mismatch, since the next line reads the first element.
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].data, write.contents(0));
    expectExchangeWorks(pipe, device);
}

constexpr OutputRoute kInterruptOut = OutputRoute::InterruptOut;
constexpr OutputRoute kSetReport = OutputRoute::SetReport;

// The output size is the packet size of the interrupt OUT endpoint on that route, and of the
// control pipe on the other. The input size is the interrupt IN packet size with one exception: 64
// becomes 16 when SET_REPORT goes over an 8-byte control pipe. The neighbouring rows pin both
// conditions: a 16-byte control pipe keeps 64, and an input of 32 stays 32.
INSTANTIATE_TEST_SUITE_P(
    Shapes, SizeTest,
    ::testing::Values(
        SizeCase{"InterruptInAndOut", shapeOf(kInterruptOut, 64, 64, 64), 64, 64},
        SizeCase{"InterruptOutOf8KeepsInputOf64", shapeOf(kInterruptOut, 64, 8, 8), 64, 8},
        SizeCase{"InterruptOutWinsOverTheControlPipe", shapeOf(kInterruptOut, 32, 16, 64), 32, 16},
        SizeCase{"SetReportOn8ByteControlPipeMakes64ByteInput16", shapeOf(kSetReport, 64, 0, 8), 16, 8},
        SizeCase{"SetReportOn16ByteControlPipeKeepsInputOf64", shapeOf(kSetReport, 64, 0, 16), 64, 16},
        SizeCase{"SetReportOn8ByteControlPipeKeepsInputOf32", shapeOf(kSetReport, 32, 0, 8), 32, 8},
        SizeCase{"SetReportOn64ByteControlPipe", shapeOf(kSetReport, 32, 0, 64), 32, 64}),
    [](const auto& info) { return std::string(info.param.name); });

class NoInterruptInTest : public ConformanceTest, public ::testing::WithParamInterface<OutputRoute> {};

TEST_P(NoInterruptInTest, InterfaceWithoutInterruptInGetsNoPipe)
{
    DeviceShape shape;
    shape.route = GetParam();
    shape.hasInterruptIn = false;
    // Uses plug and enumerate rather than open, because the expected result is that there is no
    // pipe to open.
    plug(shape, silent());
    EXPECT_TRUE(enumerate().empty());
}

INSTANTIATE_TEST_SUITE_P(Routes, NoInterruptInTest, ::testing::Values(kInterruptOut, kSetReport),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

}  // namespace
}  // namespace conformance
