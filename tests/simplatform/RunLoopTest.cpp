// CFRunLoopRunInMode on the virtual clock: exact time limits, stops, and which
// loop, in which mode, delivers a completion.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "Client.h"
#include "simplatform/SimulationTest.h"

namespace {

using namespace std::chrono_literals;

// Checks how the simulated CFRunLoopRunInMode spends virtual time and which result code it
// returns. SetUp plugs an echo device; a test opens an interface on it, which puts that
// interface's event source on the current thread's loop in the default mode, and exchange() sets
// one completion on its way. The test then runs the loop and compares the result code, the
// callback count and sim::now(). Because the clock is virtual, times are compared for equality,
// and many expected values are absolute times counted from a clock that starts at 0.
class RunLoopTest : public sim::SimulationTest {
protected:
    void SetUp() override
    {
        SimulationTest::SetUp();
        device = sim::plug(client::vendorClass(sim::echo64Model(0x1234, 0x5678)), sim::echo(3ms));
    }

    sim::DeviceId device = 0;  // an echo device that answers after 3 ms

    // Arms a read and sends one report, so that a completion arrives at +3 ms.
    void exchange(client::OpenInterface& open, client::Completed& completed)
    {
        // A failed ASSERT leaves only this helper, not the test that called it, so the test would
        // carry on without its transfer.
        ASSERT_EQ(client::startRead(open.interface, m_Buffer, 64, completed), kIOReturnSuccess);
        UInt8 report[64] = {0x42};
        // WritePipe is synchronous, so a local report is enough here, while the armed read
        // outlives the call and needs the member buffer.
        ASSERT_EQ((*open.interface)->WritePipe(open.interface, 2, report, 64), kIOReturnSuccess);
    }

private:
    // Must live as long as the fixture: the read armed in exchange() fills it later, while the
    // test runs the loop.
    UInt8 m_Buffer[64] = {};
};

TEST_F(RunLoopTest, AWaitWithNothingToDoEndsExactlyAtItsLimit)
{
    // Keeps a source in the default mode. Without one the runs below would return
    // kCFRunLoopRunFinished at once instead of timing out.
    client::OpenInterface open(device);
    const struct {
        double seconds;
        sim::Duration elapsed;
    } cases[] = {{2.1, 2100ms}, {3.0, 3000ms}, {0.5, 500ms}, {0.1, 100ms},
                 {0.01, 10ms}, {0.0, 0ms},     {-1.0, 0ms}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.seconds);
        // The clock runs on from case to case, so each case measures from its own start; the
        // second one begins at 2100 ms.
        const sim::Time start = sim::now();
        EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, testCase.seconds, false), kCFRunLoopRunTimedOut);
        EXPECT_EQ(sim::now() - start, testCase.elapsed);
    }
}

TEST_F(RunLoopTest, AModeWithoutSourcesFinishesAtOnce)
{
    // Nothing has been put on this thread's loop yet, so the default mode is empty.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 5.0, false), kCFRunLoopRunFinished);
    client::OpenInterface open(device);
    // The open interface's source sits in the default mode only, which leaves "other" empty.
    EXPECT_EQ(CFRunLoopRunInMode(CFSTR("other"), 5.0, false), kCFRunLoopRunFinished);
    // Neither run used any of its 5 s limit.
    EXPECT_EQ(sim::now(), 0ms);
}

// A stop ends the run under way; with none under way it has no effect, and a
// stop left over by a run that ended for another reason is forgotten.
TEST_F(RunLoopTest, AStopReachesOnlyTheRunUnderWay)
{
    client::OpenInterface open(device);
    // No run is under way here, so the next run must still last its full 2 s.
    CFRunLoopStop(CFRunLoopGetCurrent());
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 2.0, false), kCFRunLoopRunTimedOut);
    EXPECT_EQ(sim::now(), 2s);

    client::Completed completed;  // its callback stops the loop
    exchange(open, completed);
    // The callback stops the loop, but the run ends because it handled one source, and that is the
    // result it gives. The stop is then left over, and the following run must time out rather than
    // return kCFRunLoopRunStopped.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 2.1, true), kCFRunLoopRunHandledSource);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0, false), kCFRunLoopRunTimedOut);
    // 2000 ms for the first run, 3 ms until the echo and 1000 ms for the last run make 3003 ms.
    EXPECT_EQ(sim::now(), 2s + 3ms + 1s);
}

TEST_F(RunLoopTest, ACallbackThatStopsTheLoopEndsTheWaitAtTheCompletion)
{
    client::OpenInterface open(device);
    client::Completed completed;
    exchange(open, completed);
    // The limit is 2.1 s, but the callback's stop ends the run at the echo's arrival.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 2.1, false), kCFRunLoopRunStopped);
    EXPECT_EQ(sim::now(), 3ms);
    EXPECT_EQ(completed.calls, 1);
    EXPECT_EQ(completed.result, kIOReturnSuccess);
    EXPECT_EQ(completed.bytes, 64u);
}

TEST_F(RunLoopTest, ACallbackThatDoesNotStopTheLoopLeavesTheWaitRunningToItsLimit)
{
    client::OpenInterface open(device);
    client::Completed completed;
    completed.stopLoop = false;
    exchange(open, completed);
    // The completion is still delivered at 3 ms; without a stop the run then waits out the
    // remaining 2097 ms.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 2.1, false), kCFRunLoopRunTimedOut);
    EXPECT_EQ(sim::now(), 2100ms);
    EXPECT_EQ(completed.calls, 1);
}

TEST_F(RunLoopTest, ReturningAfterOneSourceEndsTheWaitAfterTheCallback)
{
    client::OpenInterface open(device);
    client::Completed completed;
    completed.stopLoop = false;
    exchange(open, completed);
    // With the last argument true, one handled source ends the run even though the callback did
    // not stop the loop.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 2.1, true), kCFRunLoopRunHandledSource);
    EXPECT_EQ(sim::now(), 3ms);
    EXPECT_EQ(completed.calls, 1);
}

TEST_F(RunLoopTest, CompletionsAreDeliveredOnlyInAModeThatHoldsTheSource)
{
    const sim::DeviceId other = sim::plug(client::vendorClass(sim::echo64Model(0x1234, 0x9999)), sim::silent());
    client::OpenInterface open(device);
    client::OpenInterface otherOpen(other);
    // Moving the second source to "other" keeps that mode from being empty, so a run there waits
    // its full second instead of finishing at once.
    CFRunLoopRemoveSource(CFRunLoopGetCurrent(), otherOpen.source, kCFRunLoopDefaultMode);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), otherOpen.source, CFSTR("other"));
    client::Completed completed;
    exchange(open, completed);

    // The echo falls due at 3 ms, during this run, but its source is in the default mode, so the
    // callback must not be called.
    EXPECT_EQ(CFRunLoopRunInMode(CFSTR("other"), 1.0, false), kCFRunLoopRunTimedOut);
    EXPECT_EQ(completed.calls, 0);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0, false), kCFRunLoopRunStopped);
    EXPECT_EQ(completed.calls, 1);
    EXPECT_EQ(sim::now(), 1s);  // delivered at once: it was waiting on the source

    // Puts the source back in the mode where OpenInterface had added it before the helpers go out
    // of scope.
    CFRunLoopRemoveSource(CFRunLoopGetCurrent(), otherOpen.source, CFSTR("other"));
    CFRunLoopAddSource(CFRunLoopGetCurrent(), otherOpen.source, kCFRunLoopDefaultMode);
}

TEST_F(RunLoopTest, CompletionsAreDeliveredOnlyOnTheLoopThatHoldsTheSource)
{
    const sim::DeviceId other = sim::plug(client::vendorClass(sim::echo64Model(0x1234, 0x9999)), sim::silent());
    client::OpenInterface open(device);
    client::Completed completed;
    exchange(open, completed);

    // The first interface was opened on the test's own thread, so its source is on that thread's
    // loop and this one must not deliver its completion.
    std::thread elsewhere([&] {
        // This thread's loop holds only the other device's source.
        client::OpenInterface otherOpen(other);
        EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0, false), kCFRunLoopRunTimedOut);
        EXPECT_EQ(completed.calls, 0);
    });
    // Joining first keeps the two loops from running at the same time and makes it safe to read
    // completed afterwards.
    elsewhere.join();
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0, false), kCFRunLoopRunStopped);
    EXPECT_EQ(completed.calls, 1);
}

TEST_F(RunLoopTest, ACompletionWaitsOnItsSourceWhileTheSourceIsOffTheLoop)
{
    client::OpenInterface open(device);
    client::Completed completed;
    exchange(open, completed);
    CFRunLoopRemoveSource(CFRunLoopGetCurrent(), open.source, kCFRunLoopDefaultMode);
    // The only source is gone, so the run finishes at once and the clock stays at 0.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0, false), kCFRunLoopRunFinished);
    // Passes the 3 ms mark without running a loop; the completion is now ready but has no loop to
    // be delivered on.
    sim::advance(10ms);
    EXPECT_EQ(completed.calls, 0);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), open.source, kCFRunLoopDefaultMode);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0, false), kCFRunLoopRunStopped);
    EXPECT_EQ(completed.calls, 1);
    // Still 10 ms: the waiting completion is delivered as soon as the loop runs, with no new 3 ms
    // delay.
    EXPECT_EQ(sim::now(), 10ms);
}

TEST_F(RunLoopTest, EachThreadHasARunLoopOfItsOwn)
{
    const CFRunLoopRef mine = CFRunLoopGetCurrent();
    EXPECT_EQ(CFRunLoopGetCurrent(), mine);
    CFRunLoopRef theirs = nullptr;
    // The join in the same statement makes sure theirs is written before it is read.
    std::thread([&] { theirs = CFRunLoopGetCurrent(); }).join();
    EXPECT_NE(theirs, nullptr);
    EXPECT_NE(theirs, mine);
}

TEST_F(RunLoopTest, ASourceLeftOnALoopIsReported)
{
    client::OpenInterface open(device);
    EXPECT_EQ(sim::sourcesOnRunLoops(), 1u);
    CFRunLoopRemoveSource(CFRunLoopGetCurrent(), open.source, kCFRunLoopDefaultMode);
    EXPECT_EQ(sim::sourcesOnRunLoops(), 0u);
    // Puts the source back so that the report is taken while one is attached.
    CFRunLoopAddSource(CFRunLoopGetCurrent(), open.source, kCFRunLoopDefaultMode);
    EXPECT_NE(sim::accountingReport().find("source left on a run loop"), std::string::npos);
}

// Other code's source: it runs when the loop runs in the default mode at or
// after its time, keeps that mode from being empty while it waits, and may
// stop the loop.
TEST_F(RunLoopTest, OtherCodesSourceRunsAtItsTimeInTheDefaultModeOnly)
{
    std::vector<sim::Time> ran;
    auto note = [&] { ran.push_back(sim::now()); };

    sim::runOnThisRunLoop(500ms, note);
    EXPECT_EQ(CFRunLoopRunInMode(CFSTR("other"), 1.0, false), kCFRunLoopRunFinished) << "not in other modes";
    // The pending work belongs to the loop of the thread that registered it, so another thread
    // finds its own default mode empty.
    std::thread([] { EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0, false), kCFRunLoopRunFinished); })
        .join();
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 2.0, false), kCFRunLoopRunFinished)
        << "the mode is empty once it ran";
    EXPECT_EQ(ran, std::vector<sim::Time>{500ms});

    // The time is absolute: the clock stands at 500 ms, so this is due 100 ms from now, and the
    // advance below takes the clock to 900 ms, past it.
    sim::runOnThisRunLoop(600ms, note);
    sim::advance(400ms);
    EXPECT_EQ(ran.size(), 1u) << "only a run of the loop runs it";
    client::OpenInterface open(device);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0, true), kCFRunLoopRunHandledSource);
    EXPECT_EQ(ran, (std::vector<sim::Time>{500ms, 900ms})) << "late, at the first run after its time";

    sim::runOnThisRunLoop(1200ms, [&] {
        note();
        CFRunLoopStop(CFRunLoopGetCurrent());
    });
    // The callback's stop ends the run at 1200 ms, 300 ms after it began.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 5.0, false), kCFRunLoopRunStopped);
    EXPECT_EQ(ran, (std::vector<sim::Time>{500ms, 900ms, 1200ms}));
}

}  // namespace
