// Waits on the real clock sleep, and calls from other threads wake them.
#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <thread>

#include "Client.h"
#include "simplatform/SimulationTest.h"

namespace {

using namespace std::chrono_literals;

// Makes real threads block on real time and ends their waits from outside. Most tests take a mark,
// start a thread that blocks in a run loop or a write, wait until that call shows up in the
// record, act from the test thread and then join. The mark must precede the thread, or its call
// could be missed. Results written by the other thread are read after the join, and the 60-second
// timeouts are there to be cut short, not reached.
class RealClockTest : public sim::SimulationTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first, so the clock chosen here is the one in force when the device
        // is plugged in and the test starts.
        SimulationTest::SetUp();
        sim::useClock(sim::ClockKind::Real);
        device = sim::plug(client::vendorClass(sim::echo64Model(0x1234, 0x5678)), sim::silent());
    }

    // Returns once the other thread's CFRunLoopRunInMode is recorded: it then
    // waits inside the call, since it holds the platform's lock until it waits.
    static void awaitRunLoopWait(std::size_t since)
    {
        while (sim::countCalls("CFRunLoopRunInMode", since) == 0) std::this_thread::yield();
    }

    sim::DeviceId device = 0;
};

// Counts CPU time of the whole process, all threads together, so polling on a helper thread would
// show as well. Seconds and nanoseconds are added up: 2 s and 5 ns give 2000000005 ns.
std::chrono::nanoseconds processCpuTime()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

TEST_F(RealClockTest, ASecondsWaitSleepsInsteadOfPolling)
{
    client::OpenInterface open(device);
    const sim::Time start = sim::now();
    const auto cpuBefore = processCpuTime();
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0, false), kCFRunLoopRunTimedOut);
    // A wait that polled would burn close to a full second of CPU; 50 ms leaves room for the
    // call's own work.
    EXPECT_LT(processCpuTime() - cpuBefore, 50ms);
    EXPECT_GE(sim::now() - start, 1s);
}

TEST_F(RealClockTest, InputFromAnotherThreadWakesTheWait)
{
    client::Completed completed;
    SInt32 result = 0;
    const std::size_t before = sim::mark();
    std::thread reader([&] {
        // The interface is opened and read on this thread because each thread has its own run
        // loop, and this thread's loop is the one that waits below.
        client::OpenInterface open(device);
        UInt8 buffer[64];
        ASSERT_EQ(client::startRead(open.interface, buffer, 64, completed), kIOReturnSuccess);
        result = CFRunLoopRunInMode(kCFRunLoopDefaultMode, 60.0, false);
    });
    awaitRunLoopWait(before);
    sim::sendInput(device, sim::Bytes(64, 1));
    reader.join();
    // Stopped rather than timed out: the input ended the wait before its 60 seconds were up.
    EXPECT_EQ(result, kCFRunLoopRunStopped);
    EXPECT_EQ(completed.bytes, 64u);
}

TEST_F(RealClockTest, AStopFromAnotherThreadEndsTheWait)
{
    CFRunLoopRef readerLoop = nullptr;
    SInt32 result = 0;
    const std::size_t before = sim::mark();
    std::thread reader([&] {
        client::OpenInterface open(device);
        // Stored before the wait begins, so once the wait is in the record the test thread can use
        // readerLoop.
        readerLoop = CFRunLoopGetCurrent();
        result = CFRunLoopRunInMode(kCFRunLoopDefaultMode, 60.0, false);
    });
    awaitRunLoopWait(before);
    CFRunLoopStop(readerLoop);
    reader.join();
    EXPECT_EQ(result, kCFRunLoopRunStopped);
}

TEST_F(RealClockTest, AnUnplugFromAnotherThreadFailsTheWaitingRead)
{
    client::Completed completed;
    const std::size_t before = sim::mark();
    std::thread reader([&] {
        client::OpenInterface open(device);
        UInt8 buffer[64];
        ASSERT_EQ(client::startRead(open.interface, buffer, 64, completed), kIOReturnSuccess);
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 60.0, false);
    });
    awaitRunLoopWait(before);
    sim::unplug(device);
    reader.join();
    // The pending read is completed with an error instead of being left waiting, and the reader's
    // run loop delivers that result before the join.
    EXPECT_EQ(completed.result, kIOReturnNotResponding);
}

TEST_F(RealClockTest, SwitchingClocksKeepsTheTime)
{
    sim::useClock(sim::ClockKind::Virtual);
    sim::advance(5s);
    sim::useClock(sim::ClockKind::Real);
    // The real clock carries on from the 5 s reached in virtual time instead of starting again, so
    // the time never falls below 5 s.
    EXPECT_GE(sim::now(), 5s);
    sim::useClock(sim::ClockKind::Virtual);
    const sim::Time frozen = sim::now();
    EXPECT_GE(frozen, 5s);
    // Virtual time stands still between calls, which is why exact equality can be expected here.
    EXPECT_EQ(sim::now(), frozen);
}

// A write the device holds until it goes ends when another thread unplugs the
// device, or closes the interface the write goes through.
TEST_F(RealClockTest, AHeldWriteEndsWhenAnotherThreadEndsItsDeviceOrInterface)
{
    const struct {
        const char* name;
        bool unplug;
        IOReturn expected;
    } cases[] = {{"unplug", true, kIOReturnNotResponding}, {"close", false, kIOReturnAborted}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const sim::DeviceId held = sim::plug(client::vendorClass(sim::echo64Model(0x1234, 0x5678)), sim::silent());
        client::OpenInterface open(held);
        // Without the hold the write could finish by itself, and the test would not show what
        // ended it.
        sim::holdOutput(held, sim::untilUnplugged);
        IOReturn result = kIOReturnSuccess;
        const std::size_t before = sim::mark();
        std::thread writer([&] {
            UInt8 report[64] = {};
            result = (*open.interface)->WritePipe(open.interface, 2, report, 64);
        });
        while (sim::countCalls("WritePipe", before) == 0) std::this_thread::yield();
        if (testCase.unplug) {
            sim::unplug(held);
        } else {
            EXPECT_EQ((*open.interface)->USBInterfaceClose(open.interface), kIOReturnSuccess);
            // The test has closed the interface itself, so open must no longer count as opened.
            open.opened = kIOReturnNotOpen;
        }
        writer.join();
        EXPECT_EQ(result, testCase.expected);
        // Needed after the close case, whose device is still plugged in; in the unplug case the
        // device is already gone.
        sim::unplug(held);
    }
}

}  // namespace
