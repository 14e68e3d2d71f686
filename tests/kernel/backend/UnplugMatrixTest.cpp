// The device goes in every state a pipe can be in, on the real kernel,
// where a transfer cut off ends with a transfer error and NO_DEVICE comes
// only after: the pipe answers false from then on (handing out only what its
// ring already holds), no call waits for its limit, and once the host has
// let the device go the next enumeration drops the pipe.
#include <ostream>
#include <string>

#include "devices/Behaviours.h"
#include "tests/kernel/backend/KernelBackendTest.h"
#include "tests/support/Reports.h"

namespace kernelbackend {
namespace {

using Clock = std::chrono::steady_clock;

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

void PrintTo(const UnplugCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnplugMatrixTest : public KernelBackendTest, public ::testing::WithParamInterface<UnplugCase> {
protected:
    void sendNumbered(std::uint32_t first, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            device->sendInput(testsupport::numberedReport(64, first + static_cast<std::uint32_t>(i)));
    }

    // Brings the pipe into `state` and unplugs the device there.
    void unplugIn(PipeState state)
    {
        const Packets packet(1, 64);
        switch (state) {
        case PipeState::Idle:
            break;
        case PipeState::WaitingForAReply: {
            device->unplug(20ms);
            const auto start = Clock::now();
            EXPECT_FALSE(exchange(pipe, Packets(1, 64), Packets(1, 64), 20000));
            EXPECT_LT(Clock::now() - start, 10s) << "the unplug ends the wait";
            bus.waitForListing(device->description());
            return;
        }
        case PipeState::StreamWithPacketsWaiting:
            ASSERT_TRUE(pipe->StartContinuousRead());
            sendNumbered(0, 3);
            ASSERT_EQ(take(pipe, 1).size(), 1u);
            // The other two have reached the ring.
            ASSERT_TRUE(eventually([&] { return device->undeliveredInputReports() == 0; }));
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
            GadgetDevice* other = nullptr;
            const Pipe otherPipe = plugAndOpen(supportedDevice(1), devices::silent(), &other);
            ASSERT_NE(otherPipe.Get(), nullptr);
            ASSERT_TRUE(otherPipe->StartContinuousRead());
            const auto end = Clock::now() + 60s;
            while (device->undeliveredInputReports() > 100 && Clock::now() < end)
                EXPECT_FALSE(otherPipe->ContinuousRead(packet.data(0)));
            for (int poll = 0; poll < 20; ++poll)
                EXPECT_FALSE(otherPipe->ContinuousRead(packet.data(0)));
            EXPECT_EQ(device->undeliveredInputReports(), 100u) << "the full ring asks for no more";
            EXPECT_TRUE(otherPipe->StopContinuousRead());
            break;
        }
        case PipeState::StreamEndedByAnError:
            ASSERT_TRUE(pipe->StartContinuousRead());
            device->failInputTransfer();
            EXPECT_TRUE(take(pipe).empty());
            break;
        case PipeState::StreamStopped:
            ASSERT_TRUE(pipe->StartContinuousRead());
            sendNumbered(0, 2);
            EXPECT_TRUE(pipe->StopContinuousRead());
            break;
        }
        bus.unplug(*device);
    }

    // A call on the pipe fails, and fails without waiting out its limit.
    void expectFailsAtOnce(const Packets& write, const Packets& read)
    {
        const auto start = Clock::now();
        EXPECT_FALSE(exchange(pipe, write, read, 20000));
        EXPECT_LT(Clock::now() - start, 10s);
    }

    GadgetDevice* device = nullptr;
    Pipe pipe;
};

TEST_P(UnplugMatrixTest, PipeAnswersFalseAndIsDropped)
{
    const UnplugCase& c = GetParam();
    pipe = plugAndOpen(supportedDevice(), devices::silent(), &device);
    ASSERT_NE(pipe.Get(), nullptr);
    unplugIn(c.state);

    const bool isStreaming = c.state != PipeState::Idle && c.state != PipeState::WaitingForAReply &&
                             c.state != PipeState::StreamStopped;
    if (isStreaming) {
        // What the ring held is still handed out, then nothing.
        EXPECT_GE(take(pipe).size(), c.packetsLeftInRing);
        EXPECT_TRUE(pipe->StopContinuousRead());
    }
    EXPECT_FALSE(pipe->StartContinuousRead());
    expectFailsAtOnce(Packets(1, 64), Packets(0, 0));
    expectFailsAtOnce(Packets(1, 64), Packets(1, 64));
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
}  // namespace kernelbackend
