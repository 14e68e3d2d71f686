// Halted pipes on the USB route: a transfer that ends in a stall, in either
// USB stack's code, fails what met it, and the pipe's halt is cleared with
// ClearPipeStallBothEnds before that pipe's next transfer, no sooner and no
// more often.
#include <string>
#include <vector>

#include "tests/support/simulated/SimulatedPipeTest.h"

namespace test {
namespace {

using namespace testsupport;

struct HaltCase {
    const char* name;
    sim::UsbStack stack;
    bool output;  // the OUT pipe stalls; the IN pipe otherwise
};

void PrintTo(const HaltCase& c, std::ostream* os) { *os << c.name; }

class HaltTest : public SimulatedPipeTest, public ::testing::WithParamInterface<HaltCase> {};

TEST_P(HaltTest, TheStalledPipeIsClearedBeforeItsNextTransfer)
{
    const HaltCase& c = GetParam();
    sim::useUsbStack(c.stack);
    auto device = std::make_shared<sim::Probe>(sim::echo(1ms));
    openManagedPipe(supportedEcho64(), device);
    const std::uint8_t stalledPipe = c.output ? 2 : 1;
    if (c.output)
        device->refuseOutput(1);
    else
        sim::stallInputTransfer(device_);

    // What met the stall fails; a write the device refused is not echoed.
    const std::size_t mark = sim::mark();
    EXPECT_FALSE(writeRead(c.output ? std::vector<Bytes>{report(64, 1)} : std::vector<Bytes>{}, 1, 500).result);
    EXPECT_TRUE(sim::isHalted(device_, 0, c.output ? 0x02 : 0x81));
    EXPECT_EQ(sim::countCalls("ClearPipeStallBothEnds", mark), 0u) << "nothing is cleared before it is needed";

    const std::size_t next = sim::mark();
    const Exchange works = writeRead({report(64, 2)}, 1, 500);
    EXPECT_TRUE(works.result);
    EXPECT_EQ(works.read, std::vector<Bytes>{report(64, 2)});
    const std::vector<std::string> traffic = operationsOf(sim::usbTrafficSince(next));
    const std::vector<sim::Call> clears = callsNamed(sim::callsSince(next), "ClearPipeStallBothEnds");
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].number("pipeRef"), stalledPipe);
    // Cleared right before the pipe's next transfer: a read is armed first, then the write goes.
    const std::vector<std::string> expected =
        c.output ? std::vector<std::string>{"ReadPipeAsync", "ClearPipeStallBothEnds", "WritePipe"}
                 : std::vector<std::string>{"ClearPipeStallBothEnds", "ReadPipeAsync", "WritePipe"};
    EXPECT_EQ(traffic, expected);

    const std::size_t after = sim::mark();
    EXPECT_TRUE(writeRead({report(64, 3)}, 1, 500).result);
    EXPECT_EQ(sim::countCalls("ClearPipeStallBothEnds", after), 0u) << "a pipe cleared stays so";
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, HaltTest,
    ::testing::Values(HaltCase{"CurrentStackIn", sim::UsbStack::Current, false},
                      HaltCase{"CurrentStackOut", sim::UsbStack::Current, true},
                      HaltCase{"OlderStackIn", sim::UsbStack::Legacy, false},
                      HaltCase{"OlderStackOut", sim::UsbStack::Legacy, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A halt an earlier pipe of the interface left behind: the new pipe's first
// read is refused with the stall, so it clears the halt and tries once more.
TEST_F(SimulatedPipeTest, AHaltLeftByAnEarlierPipeIsClearedAtTheFirstRead)
{
    const sim::DeviceId device = plug(supportedEcho64(), sim::echo(1ms));
    {
        COsxRawIoPipe& earlier = openPipe(device);
        sim::stallInputTransfer(device);
        Packets write(0, 64);
        Packets read(1, 64);
        std::int32_t count = 0;
        EXPECT_FALSE(earlier.WriteReadMultiplePackets(write.list(), read.list(), &count, 500));
        closePipe(earlier);
    }
    ASSERT_TRUE(sim::isHalted(device, 0, 0x81));
    COsxRawIoPipe& later = openPipe(device);
    Packets write(1, 64, 0x21);
    Packets read(1, 64);
    std::int32_t count = 0;
    EXPECT_TRUE(later.WriteReadMultiplePackets(write.list(), read.list(), &count, 500));
    EXPECT_EQ(read.contents(0), write.contents(0));
}

}  // namespace
}  // namespace test
