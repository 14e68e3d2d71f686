// Halted pipes on the USB route: a transfer that ends in a stall, in either
// USB stack's code, fails what met it, and the pipe's halt is cleared with
// ClearPipeStallBothEnds before that pipe's next transfer, no sooner and no
// more often.
#include <string>
#include <vector>

#include "tests/osx/SimulatedPipeTest.h"

namespace test {
namespace {

using namespace osxtest;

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
    ASSERT_TRUE(open(supportedEcho64(), sim::echo(1ms)));
    const std::uint8_t stalledPipe = c.output ? 2 : 1;
    if (c.output)
        bus->failOutput(device, 1);
    else
        sim::stallInputTransfer(deviceId());

    // What met the stall fails; a write the device refused is not echoed.
    const std::size_t mark = sim::mark();
    const Packets failedWrite(c.output ? 1 : 0, 64, 0x01);
    EXPECT_FALSE(exchange(pipe, failedWrite, Packets(1, 64), 500).result);
    EXPECT_TRUE(sim::isHalted(deviceId(), 0, c.output ? 0x02 : 0x81));
    EXPECT_EQ(sim::countCalls("ClearPipeStallBothEnds", mark), 0u) << "nothing is cleared before it is needed";

    const std::size_t next = sim::mark();
    const Packets write(reports(1, 64, 2));
    const Packets read(1, 64);
    EXPECT_TRUE(exchange(pipe, write, read, 500).result);
    EXPECT_EQ(read.all(), write.all());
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
    EXPECT_TRUE(exchange(pipe, Packets(reports(1, 64, 3)), Packets(1, 64), 500).result);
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
    const sim::DeviceId halted = plug(supportedEcho64(), sim::echo(1ms));
    {
        const Pipe earlier = openPipe(halted);
        sim::stallInputTransfer(halted);
        EXPECT_FALSE(exchange(earlier, Packets(0, 64), Packets(1, 64), 500).result);
    }
    ASSERT_TRUE(sim::isHalted(halted, 0, 0x81));
    const Pipe later = openPipe(halted);
    const Packets write(1, 64, 0x21);
    const Packets read(1, 64);
    EXPECT_TRUE(exchange(later, write, read, 500).result);
    EXPECT_EQ(read.all(), write.all());
}

}  // namespace
}  // namespace test
