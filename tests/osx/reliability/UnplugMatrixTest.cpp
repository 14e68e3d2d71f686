// The device unplugged in every state of its pipe, then the pipe used and
// detached: each call in and after the state answers its failure result at
// the time the virtual clock says, no guard byte changes, and the platform
// gets everything back.
#include <functional>
#include <string>

#include "tests/support/simulated/SimulatedPipeTest.h"

namespace reliability {
namespace {

using namespace testsupport;

struct UnplugCase {
    const char* name;
    std::function<std::shared_ptr<sim::DeviceBehaviour>()> behaviour;
    // Brings the pipe into the state with the unplug on its way, and checks
    // the call that meets it. Streaming states end with the stream stopped.
    std::function<void(class UnplugTest&)> meet;
};

void PrintTo(const UnplugCase& c, std::ostream* os) { *os << c.name; }

class UnplugTest : public SimulatedPipeTest, public ::testing::WithParamInterface<UnplugCase> {
public:
    using SimulatedPipeTest::continuousRead;
    using SimulatedPipeTest::device_;
    using SimulatedPipeTest::pipe_;
    using SimulatedPipeTest::writeRead;

    // Takes packets until none comes; they must continue the sequence from `next`.
    int drainStream(std::uint32_t next)
    {
        int taken = 0;
        Bytes packet;
        for (int attempt = 0; attempt < 1100 && continuousRead(&packet); ++attempt, ++taken)
            EXPECT_EQ(sim::sequenceNumber(packet.data()), next + taken);
        return taken;
    }
};

void expectFailedAt(const Exchange& exchange, sim::Duration elapsed)
{
    EXPECT_FALSE(exchange.result);
    EXPECT_EQ(exchange.packets, 0);
    EXPECT_EQ(exchange.elapsed.count(), elapsed.count()) << "nanoseconds waited";
}

TEST_P(UnplugTest, EveryCallFailsByItsResultAndNothingIsLeftBehind)
{
    openManagedPipe(supportedEcho64(), GetParam().behaviour());
    ASSERT_NE(pipe_.Get(), nullptr);
    GetParam().meet(*this);
    sim::advance(1s);  // whatever the unplug still owes arrives now
    ASSERT_FALSE(sim::isPlugged(device_));

    expectFailedAt(writeRead(reports(1, 64, 0x40), 1), 0ns);
    EXPECT_FALSE(pipe_->StartContinuousRead());
    EXPECT_FALSE(continuousRead());
    EXPECT_FALSE(pipe_->StopContinuousRead());
    detach();
    EXPECT_EQ(sim::outstandingReads(), 0u);
    EXPECT_EQ(sim::sourcesOnRunLoops(), 0u);
    EXPECT_EQ(enumerate(), 0u);
}

const auto silent = [] { return sim::silent(); };
const auto echo = [] { return sim::echo(1ms); };
const auto stream = [] { return sim::stream(1ms, 64); };

INSTANTIATE_TEST_SUITE_P(
    States, UnplugTest,
    ::testing::Values(
        UnplugCase{"Idle", silent, [](UnplugTest& t) { sim::unplug(t.device_); }},
        UnplugCase{"IdleAfterAnExchange", echo,
                   [](UnplugTest& t) {
                       const Exchange exchange = t.writeRead(reports(2, 64, 1), 2);
                       EXPECT_TRUE(exchange.result);
                       EXPECT_EQ(exchange.read, reports(2, 64, 1));
                       sim::unplug(t.device_);
                   }},
        // The read is armed and the device is gone before the first write:
        // the write meets the unplug, and the armed read, aborted, is back at
        // once, before the unplug a moment later.
        UnplugCase{"ArmedBeforeTheWrites", echo,
                   [](UnplugTest& t) {
                       sim::failCall("WritePipe", kIOReturnNoDevice, 1);
                       sim::unplugAt(t.device_, sim::now() + 1ns);
                       expectFailedAt(t.writeRead(reports(3, 64, 1), 3), 0ms);
                   }},
        UnplugCase{"BetweenWrites", echo,
                   [](UnplugTest& t) {
                       sim::failCall("WritePipe", kIOReturnNoDevice, 2);
                       sim::unplugAt(t.device_, sim::now() + 1ns);
                       expectFailedAt(t.writeRead(reports(3, 64, 1), 3), 0ms);
                   }},
        UnplugCase{"Waiting", silent,
                   [](UnplugTest& t) {
                       sim::unplugAt(t.device_, sim::now() + 500ms);
                       expectFailedAt(t.writeRead(reports(1, 64, 1), 1), 500ms);
                   }},
        UnplugCase{"WaitingForTheRestOfAShortTransfer", silent,
                   [](UnplugTest& t) {
                       sim::sendInput(t.device_, Bytes(64, 7));
                       sim::unplugAt(t.device_, sim::now() + 300ms);
                       expectFailedAt(t.writeRead(reports(1, 64, 1), 2), 300ms);
                   }},
        // The time limit, then the abort's completion, which ends the wait for it.
        UnplugCase{"TimedOut", silent,
                   [](UnplugTest& t) {
                       expectFailedAt(t.writeRead(reports(1, 64, 1), 1, 100), 100ms);
                       sim::unplug(t.device_);
                   }},
        // The unplug lands while the pipe waits for its aborted read.
        UnplugCase{"Terminating", silent,
                   [](UnplugTest& t) {
                       sim::delayAbortCompletions(t.device_, 300ms);
                       sim::unplugAt(t.device_, sim::now() + 150ms);
                       expectFailedAt(t.writeRead(reports(1, 64, 1), 1, 100), 200ms);
                   }},
        // The pipe gave up on its aborted read; the unplug comes before the late completion.
        UnplugCase{"GivenUpWithItsCompletionOwed", silent,
                   [](UnplugTest& t) {
                       sim::delayAbortCompletions(t.device_, 300ms);
                       expectFailedAt(t.writeRead(reports(1, 64, 1), 1, 100), 200ms);
                       sim::unplugAt(t.device_, sim::now() + 50ms);
                   }},
        UnplugCase{"Streaming", stream,
                   [](UnplugTest& t) {
                       ASSERT_TRUE(t.pipe_->StartContinuousRead());
                       Bytes packet;
                       for (std::uint32_t number = 0; number < 3; ++number) {
                           ASSERT_TRUE(t.continuousRead(&packet));
                           EXPECT_EQ(sim::sequenceNumber(packet.data()), number);
                       }
                       // Every report sent before the unplug is still handed out, in order.
                       sim::unplugAt(t.device_, sim::now() + 3500us);
                       const std::uint32_t sent = static_cast<std::uint32_t>(
                           (sim::now() + 3500us) / 1ms);
                       EXPECT_EQ(t.drainStream(3), static_cast<int>(sent - 3));
                       EXPECT_FALSE(t.continuousRead());
                       EXPECT_TRUE(t.pipe_->StopContinuousRead());
                   }},
        // A device that answers every read at once fills the 1000-packet ring
        // within the first poll; the pipe stops asking until a packet is taken.
        UnplugCase{"RingFull", [] { return sim::streamOnDemand(64); },
                   [](UnplugTest& t) {
                       ASSERT_TRUE(t.pipe_->StartContinuousRead());
                       Bytes packet;
                       ASSERT_TRUE(t.continuousRead(&packet));
                       EXPECT_EQ(sim::sequenceNumber(packet.data()), 0u);
                       // Taking it asked for one more, which the device answered
                       // at once, before the unplug: 999 in the ring and that one.
                       sim::unplug(t.device_);
                       EXPECT_EQ(t.drainStream(1), 1000);
                       EXPECT_FALSE(t.continuousRead());
                       EXPECT_TRUE(t.pipe_->StopContinuousRead());
                   }},
        UnplugCase{"StreamEnded", stream,
                   [](UnplugTest& t) {
                       ASSERT_TRUE(t.pipe_->StartContinuousRead());
                       sim::failTransfers(t.device_, kIOReturnError);
                       EXPECT_EQ(t.drainStream(0), 0);
                       sim::unplug(t.device_);
                       EXPECT_FALSE(t.continuousRead());
                       EXPECT_TRUE(t.pipe_->StopContinuousRead());
                   }},
        UnplugCase{"StreamStopped", stream, [](UnplugTest& t) {
                       ASSERT_TRUE(t.pipe_->StartContinuousRead());
                       Bytes packet;
                       EXPECT_TRUE(t.continuousRead(&packet));
                       EXPECT_TRUE(t.pipe_->StopContinuousRead());
                       sim::unplug(t.device_);
                   }}),
    [](const ::testing::TestParamInfo<UnplugCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reliability
