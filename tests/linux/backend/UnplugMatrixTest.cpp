// The device goes in every state a pipe can be in: the pipe answers false
// from then on (handing out only what its ring already holds), the next
// enumeration drops it, and once it goes nothing is left behind: no open
// file, claim or URB in the emulated kernel, and no thread (the fixture's
// TearDown checks).
#include <ostream>
#include <string>

#include "tests/linux/backend/LinuxBackendTest.h"
#include "tests/support/Reports.h"

namespace linuxbackend {
namespace {


enum class PipeState {
    Idle,
    WaitingForAReply,  // unplugged while a transaction waits
    StreamWithPacketsWaiting,
    StreamWithRingEmpty,
    StreamWithRingFull,
    StreamEndedByAnError,
    StreamStopped,
};

struct UnplugCase {
    const char* name;
    PipeState state;
    std::size_t packetsLeftInRing;
};

void PrintTo(const UnplugCase& c, std::ostream* os) { *os << c.name; }

class UnplugMatrixTest : public LinuxBackendTest, public ::testing::WithParamInterface<UnplugCase> {
protected:
    void sendNumbered(std::uint32_t first, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            bus.sendInput(device, testsupport::numberedReport(64, first + static_cast<std::uint32_t>(i)));
    }

    // Brings the pipe into `state` and unplugs the device there.
    void unplugIn(PipeState state)
    {
        const Packets packet(1, 64);
        switch (state) {
        case PipeState::Idle:
            break;
        case PipeState::WaitingForAReply: {
            bus.unplugAfter(device, 20ms);
            const auto start = std::chrono::steady_clock::now();
            EXPECT_FALSE(exchange(pipe, Packets(1, 64), Packets(1, 64), 2000));
            EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms) << "the unplug ends the wait";
            return;
        }
        case PipeState::StreamWithPacketsWaiting:
            ASSERT_TRUE(pipe->StartContinuousRead());
            sendNumbered(0, 3);
            ASSERT_TRUE(pipe->ContinuousRead(packet.data(0)));
            break;
        case PipeState::StreamWithRingEmpty:
            ASSERT_TRUE(pipe->StartContinuousRead());
            sendNumbered(0, 2);
            EXPECT_EQ(take(pipe).size(), 2u);
            break;
        case PipeState::StreamWithRingFull: {
            // A ring of 1000 packets with more waiting in the device. The
            // ring fills while another pipe's polls handle the events.
            ASSERT_TRUE(pipe->StartContinuousRead());
            sendNumbered(0, 1100);
            usbfs::DeviceId otherDevice = 0;
            const Pipe other = plugAndOpen(supportedDevice(1), devices::silent(), &otherDevice);
            ASSERT_NE(other.Get(), nullptr);
            ASSERT_TRUE(other->StartContinuousRead());
            const auto end = std::chrono::steady_clock::now() + 5s;
            while (bus.queuedInputReports(device) > 100 && std::chrono::steady_clock::now() < end)
                EXPECT_FALSE(other->ContinuousRead(packet.data(0)));
            EXPECT_EQ(bus.queuedInputReports(device), 100u) << "the full ring asks for no more";
            EXPECT_TRUE(other->StopContinuousRead());
            break;
        }
        case PipeState::StreamEndedByAnError:
            ASSERT_TRUE(pipe->StartContinuousRead());
            bus.failNextInputTransfer(device);
            EXPECT_FALSE(pipe->ContinuousRead(packet.data(0)));
            break;
        case PipeState::StreamStopped:
            ASSERT_TRUE(pipe->StartContinuousRead());
            sendNumbered(0, 2);
            EXPECT_TRUE(pipe->StopContinuousRead());
            break;
        }
        bus.unplug(device);
    }

    usbfs::DeviceId device = 0;
    Pipe pipe;
};

TEST_P(UnplugMatrixTest, PipeAnswersFalseAndLeavesNothingBehind)
{
    const UnplugCase& c = GetParam();
    pipe = plugAndOpen(supportedDevice(), devices::silent(), &device);
    ASSERT_NE(pipe.Get(), nullptr);
    unplugIn(c.state);

    const bool isStreaming = c.state != PipeState::Idle && c.state != PipeState::WaitingForAReply &&
                             c.state != PipeState::StreamStopped;
    if (isStreaming) {
        // What the ring held is still handed out, then nothing.
        const Packets packet(1, 64);
        std::size_t taken = 0;
        while (pipe->ContinuousRead(packet.data(0)))
            ++taken;
        EXPECT_GE(taken, c.packetsLeftInRing);
        EXPECT_TRUE(pipe->StopContinuousRead());
    }
    EXPECT_FALSE(pipe->StartContinuousRead());
    EXPECT_FALSE(exchange(pipe, Packets(1, 64), Packets(0, 0), 200));
    EXPECT_FALSE(exchange(pipe, Packets(1, 64), Packets(1, 64), 200));
    for (const Pipe& left : enumerate())
        EXPECT_NE(left.Get(), pipe.Get()) << "the next enumeration drops the pipe";
    EXPECT_EQ(manager->GetIoPipe(pipe.Get()).Get(), nullptr);
    pipe = Pipe();
}

INSTANTIATE_TEST_SUITE_P(
    States, UnplugMatrixTest,
    ::testing::Values(UnplugCase{"Idle", PipeState::Idle, 0},
                      UnplugCase{"WaitingForAReply", PipeState::WaitingForAReply, 0},
                      UnplugCase{"StreamWithPacketsWaiting", PipeState::StreamWithPacketsWaiting, 2},
                      UnplugCase{"StreamWithRingEmpty", PipeState::StreamWithRingEmpty, 0},
                      UnplugCase{"StreamWithRingFull", PipeState::StreamWithRingFull, 1000},
                      UnplugCase{"StreamEndedByAnError", PipeState::StreamEndedByAnError, 0},
                      UnplugCase{"StreamStopped", PipeState::StreamStopped, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace linuxbackend
