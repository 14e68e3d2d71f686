// The pipe waits on the calling thread's run loop, which other code of that
// thread shares: its stops and its sources must leave the pipe's results as
// their contracts state.
#include <string>

#include "tests/osx/SimulatedPipeTest.h"

namespace test {
namespace {

using namespace osxtest;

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
    ASSERT_TRUE(open(supportedEcho64(), sim::echo(5ms)));
    const Bytes sent = report(64, 0x61);
    if (GetParam().wait == Wait::Transaction) {
        CFRunLoopStop(CFRunLoopGetCurrent());
        const Packets read(1, 64);
        const Exchange done = exchange(pipe, Packets({sent}), read);
        EXPECT_TRUE(done.result);
        EXPECT_EQ(done.elapsed, 5ms);
        EXPECT_EQ(read.contents(0), sent);
    } else {
        ASSERT_TRUE(pipe->StartContinuousRead());
        ASSERT_TRUE(exchange(pipe, Packets({sent}), Packets(0, 0)).result);
        CFRunLoopStop(CFRunLoopGetCurrent());
        EXPECT_EQ(poll(pipe), sent);
        EXPECT_EQ(sim::now(), 10ms) << "a full poll, which took the reply at 5 ms";
        EXPECT_TRUE(pipe->StopContinuousRead());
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
    ASSERT_TRUE(open(supportedEcho64(), sim::echo(8ms)));
    const Bytes sent = report(64, 0x71);
    if (c.wait == Wait::Transaction) {
        scheduleOtherCode(3ms);
        const Packets read(1, 64, 0xAA);
        EXPECT_EQ(exchange(pipe, Packets({sent}), read).result, !c.stops);
        EXPECT_EQ(read.contents(0), c.stops ? Bytes(64, 0xAA) : sent);
        // Stopped: the wait ends at 3 ms and the abort of the read takes its 0.1 s.
        EXPECT_EQ(sim::now(), c.stops ? 103ms : 8ms);
    } else {
        ASSERT_TRUE(pipe->StartContinuousRead());
        ASSERT_TRUE(exchange(pipe, Packets({sent}), Packets(0, 0)).result);
        scheduleOtherCode(3ms);
        const std::optional<Bytes> packet = poll(pipe);
        EXPECT_EQ(packet.has_value(), !c.stops);
        EXPECT_EQ(sim::now(), c.stops ? 3ms : 10ms);
        if (!c.stops) {
            EXPECT_EQ(packet, sent);
        }
        EXPECT_TRUE(pipe->StopContinuousRead());
    }
    EXPECT_EQ(ranAt_, 3ms);
    EXPECT_EQ(sim::sourcesOnRunLoops(), 0u);
    EXPECT_EQ(sim::outstandingReads(), 0u);

    // The pipe works on as before. A reply that came after a stopped wait had
    // ended waited on the device, and is the next read's at once.
    sim::advance(1s);
    const Packets read(1, 64);
    const Exchange next = exchange(pipe, Packets({sent}), read);
    EXPECT_TRUE(next.result);
    EXPECT_EQ(read.contents(0), sent);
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
