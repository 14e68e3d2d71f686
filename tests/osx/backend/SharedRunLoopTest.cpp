// The pipe waits on the calling thread's run loop, which other code of that
// thread shares: its stops and its sources must leave the pipe's results as
// their contracts state.
#include <string>

#include "tests/support/simulated/SimulatedPipeTest.h"

namespace test {
namespace {

using namespace testsupport;

enum class Wait { Transaction, Poll };

struct StrayStopCase {
    const char* name;
    Wait wait;
};

void PrintTo(const StrayStopCase& c, std::ostream* os) { *os << c.name; }

class StrayStopTest : public SimulatedPipeTest, public ::testing::WithParamInterface<StrayStopCase> {};

// A CFRunLoopStop while the loop does not run has no effect on the platform:
// the next wait still lasts until its reply.
TEST_P(StrayStopTest, AStopWhileTheLoopIsNotRunningLeavesTheNextWaitAlone)
{
    openManagedPipe(supportedEcho64(), sim::echo(5ms));
    const Bytes sent = report(64, 0x61);
    if (GetParam().wait == Wait::Transaction) {
        CFRunLoopStop(CFRunLoopGetCurrent());
        const Exchange exchange = writeRead({sent}, 1);
        EXPECT_TRUE(exchange.result);
        EXPECT_EQ(exchange.elapsed, 5ms);
        EXPECT_EQ(exchange.read, std::vector<Bytes>{sent});
    } else {
        ASSERT_TRUE(pipe_->StartContinuousRead());
        ASSERT_TRUE(writeRead({sent}, 0).result);
        CFRunLoopStop(CFRunLoopGetCurrent());
        Bytes packet;
        EXPECT_TRUE(continuousRead(&packet));
        EXPECT_EQ(packet, sent);
        EXPECT_EQ(sim::now(), 10ms) << "a full poll, which took the reply at 5 ms";
        EXPECT_TRUE(pipe_->StopContinuousRead());
    }
}

INSTANTIATE_TEST_SUITE_P(Waits, StrayStopTest,
                         ::testing::Values(StrayStopCase{"Transaction", Wait::Transaction},
                                           StrayStopCase{"Poll", Wait::Poll}),
                         [](const auto& info) { return std::string(info.param.name); });

// Other code of the thread with a source on the same run loop runs while the
// pipe waits; when it stops the loop, the wait ends there and then.
struct OtherSourceCase {
    const char* name;
    Wait wait;
    bool stops;  // the other code's source stops the run loop
};

void PrintTo(const OtherSourceCase& c, std::ostream* os) { *os << c.name; }

class OtherSourceTest : public SimulatedPipeTest, public ::testing::WithParamInterface<OtherSourceCase> {
protected:
    // Other code's source that runs at `when`, stopping the loop if the case says so.
    void scheduleOtherCode(sim::Time when)
    {
        sim::runOnThisRunLoop(when, [this] {
            ranAt_ = sim::now();
            if (GetParam().stops)
                CFRunLoopStop(CFRunLoopGetCurrent());
        });
    }

    sim::Time ranAt_ = -1ms;
};

TEST_P(OtherSourceTest, OnlyAStopEndsTheWaitEarly)
{
    const OtherSourceCase& c = GetParam();
    openManagedPipe(supportedEcho64(), sim::echo(8ms));
    const Bytes sent = report(64, 0x71);
    if (c.wait == Wait::Transaction) {
        scheduleOtherCode(3ms);
        Packets read(1, 64, 0xAA);
        std::int32_t count = -1;
        const bool result = pipe_->WriteReadMultiplePackets(Packets({sent}).list(), read.list(), &count, 0);
        EXPECT_EQ(result, !c.stops);
        EXPECT_EQ(count, c.stops ? 0 : 1);
        EXPECT_EQ(read.contents(0), c.stops ? Bytes(64, 0xAA) : sent);
        // Stopped: the wait ends at 3 ms, and the aborted read is back at once.
        EXPECT_EQ(sim::now(), c.stops ? 3ms : 8ms);
    } else {
        ASSERT_TRUE(pipe_->StartContinuousRead());
        ASSERT_TRUE(writeRead({sent}, 0).result);
        scheduleOtherCode(3ms);
        Bytes packet;
        EXPECT_EQ(continuousRead(&packet), !c.stops);
        EXPECT_EQ(sim::now(), c.stops ? 3ms : 10ms);
        if (!c.stops) {
            EXPECT_EQ(packet, sent);
        }
        EXPECT_TRUE(pipe_->StopContinuousRead());
    }
    EXPECT_EQ(ranAt_, 3ms);
    EXPECT_EQ(sim::sourcesOnRunLoops(), 0u);
    EXPECT_EQ(sim::outstandingReads(), 0u);

    // The pipe works on as before. A reply that came after a stopped wait had
    // ended waited on the device, and is the next read's at once.
    sim::advance(1s);
    const Exchange next = writeRead({sent}, 1);
    EXPECT_TRUE(next.result);
    EXPECT_EQ(next.read, std::vector<Bytes>{sent});
    EXPECT_EQ(next.elapsed, c.stops ? 0ms : 8ms);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, OtherSourceTest,
    ::testing::Values(OtherSourceCase{"TransactionStopped", Wait::Transaction, true},
                      OtherSourceCase{"TransactionNotStopped", Wait::Transaction, false},
                      OtherSourceCase{"PollStopped", Wait::Poll, true},
                      OtherSourceCase{"PollNotStopped", Wait::Poll, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace test
