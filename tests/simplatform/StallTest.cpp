// Stalls: each USB stack's code, and the halt that keeps an interrupt pipe
// refusing transfers until ClearPipeStallBothEnds clears both ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client.h"
#include "simplatform/IOUSBHostFamilyDefinitions.h"
#include "simplatform/SimulationTest.h"

namespace {

// Runs every test once for each USB stack, because the two report a stall with different codes.
// SetUp selects the stack and then plugs a device whose behaviour is a probe around an echo
// without delay, so a test can make it refuse output and see what reached it. The tests provoke a
// stall, check that the pipe is halted and refuses transfers, then clear it and show that it works
// again. Reads use pipe 1, endpoint 0x81, and writes use pipe 2, endpoint 0x02; a read's result
// arrives only when the loop runs.
struct StackCase {
    const char* name;
    sim::UsbStack stack;
    IOReturn stall;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const StackCase& c, std::ostream* os) { *os << c.name; }

class StallTest : public sim::SimulationTest, public ::testing::WithParamInterface<StackCase> {
protected:
    void SetUp() override
    {
        SimulationTest::SetUp();
        sim::useUsbStack(GetParam().stack);
        device = sim::plug(client::vendorClass(sim::echo64Model(0x1234, 0x5678)), probe);
    }

    IOReturn write(client::OpenInterface& open)
    {
        std::vector<std::uint8_t> report(64, 0x33);
        return (*open.interface)->WritePipe(open.interface, 2, report.data(), 64);
    }

    // Shared with the plugged device, so the test can steer and inspect the behaviour that is in
    // use. It exists before SetUp runs, which passes it to plug.
    std::shared_ptr<sim::Probe> probe = std::make_shared<sim::Probe>(sim::echo(sim::Duration::zero()));
    sim::DeviceId device = 0;
};

TEST_P(StallTest, AStalledReadHaltsTheInPipeUntilBothEndsAreCleared)
{
    EXPECT_EQ(sim::stallCode(), GetParam().stall);
    client::OpenInterface open(device);
    std::uint8_t buffer[64];
    client::Completed stalled;
    // Set before the read starts, so that this read is the one that meets the stall.
    sim::failTransfers(device, GetParam().stall);
    ASSERT_EQ(client::startRead(open.interface, buffer, 64, stalled), kIOReturnSuccess);
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, false);
    EXPECT_EQ(stalled.result, GetParam().stall);
    EXPECT_TRUE(sim::isHalted(device, 0, 0x81));

    // Input waits in the device while the pipe is halted.
    sim::sendInput(device, sim::Bytes(64, 0x44));
    client::Completed refused;
    // The refusal comes back from the call itself. No read is queued and no callback follows,
    // hence no outstanding reads.
    EXPECT_EQ(client::startRead(open.interface, buffer, 64, refused), GetParam().stall);
    EXPECT_EQ(sim::outstandingReads(), 0u);

    // Taken right before clearing, so that the traffic counted below is that of the clear alone.
    const std::size_t mark = sim::mark();
    EXPECT_EQ((*open.interface)->ClearPipeStallBothEnds(open.interface, 1), kIOReturnSuccess);
    EXPECT_FALSE(sim::isHalted(device, 0, 0x81));
    EXPECT_EQ(sim::usbTrafficSince(mark).size(), 1u) << "clearing is a request to the device";
    client::Completed next;
    // No new input is sent: this read gets the 64 bytes that waited in the device during the halt.
    ASSERT_EQ(client::startRead(open.interface, buffer, 64, next), kIOReturnSuccess);
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, false);
    EXPECT_EQ(next.result, kIOReturnSuccess);
    EXPECT_EQ(next.bytes, 64u);
}

TEST_P(StallTest, ClearingAHaltEndsTheReadsQueuedOnThePipe)
{
    client::OpenInterface open(device);
    std::uint8_t buffer[64];
    client::Completed waiting;
    waiting.stopLoop = false;
    ASSERT_EQ(client::startRead(open.interface, buffer, 64, waiting), kIOReturnSuccess);
    // The pipe is not halted here; clearing it aborts the queued read all the same.
    EXPECT_EQ((*open.interface)->ClearPipeStallBothEnds(open.interface, 1), kIOReturnSuccess);
    // A limit of 0 still delivers a completion that is ready.
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.0, false);
    EXPECT_EQ(waiting.calls, 1);
    EXPECT_EQ(waiting.result, kIOReturnAborted);
}

TEST_P(StallTest, AStalledWriteHaltsTheOutPipeUntilBothEndsAreCleared)
{
    client::OpenInterface open(device);
    probe->refuseOutput(1);
    EXPECT_EQ(write(open), GetParam().stall);
    EXPECT_TRUE(sim::isHalted(device, 0, 0x02));
    // The probe was told to refuse one output and has done so, so this second refusal can only
    // come from the halt.
    EXPECT_EQ(write(open), GetParam().stall) << "a halted pipe refuses even what the device would take";
    // Neither the refused write nor the one stopped by the halt counts as output; only the write
    // after clearing does.
    EXPECT_TRUE(probe->outputs().empty());
    EXPECT_EQ((*open.interface)->ClearPipeStallBothEnds(open.interface, 2), kIOReturnSuccess);
    EXPECT_EQ(write(open), kIOReturnSuccess);
    EXPECT_EQ(probe->outputs().size(), 1u);
}

// Only a stall halts: other errors end the transfer and leave the pipe working.
TEST_P(StallTest, OtherErrorsLeaveThePipeWorking)
{
    client::OpenInterface open(device);
    std::uint8_t buffer[64];
    client::Completed failed;
    sim::failTransfers(device, kIOReturnNotResponding);
    ASSERT_EQ(client::startRead(open.interface, buffer, 64, failed), kIOReturnSuccess);
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, false);
    EXPECT_EQ(failed.result, kIOReturnNotResponding);
    EXPECT_FALSE(sim::isHalted(device, 0, 0x81));
    client::Completed next;
    // Being accepted shows that the pipe works. The read is then aborted, because no input will
    // come to end it.
    EXPECT_EQ(client::startRead(open.interface, buffer, 64, next), kIOReturnSuccess);
    (*open.interface)->AbortPipe(open.interface, 1);
    // Delivers the abort while next still exists, since the callback writes to it.
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.0, false);
}

INSTANTIATE_TEST_SUITE_P(Stacks, StallTest,
                         ::testing::Values(StackCase{"Current", sim::UsbStack::Current, kUSBHostReturnPipeStalled},
                                           StackCase{"Legacy", sim::UsbStack::Legacy, kIOUSBPipeStalled}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
