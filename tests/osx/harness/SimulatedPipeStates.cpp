// The states of a pipe that only the simulated platform brings about, for the
// matrix of the conformance suite: writes that meet the unplug as a platform
// failure, an abort whose completion is late, a stream whose device goes at a
// moment the virtual clock pins, and a ring its first poll fills. After each
// that schedules the device's going, a second passes, so that whatever the
// unplug still owes has arrived.
#include "simplatform/IOUSBLib.h"
#include "simplatform/Simulation.h"
#include "tests/conformance/PipeStates.h"

namespace conformance {
namespace {

using testsupport::reports;

sim::DeviceId idOf(const ConformanceTest& t)
{
    return static_cast<sim::DeviceId>(t.device);
}

void letTheUnplugLand(const ConformanceTest& t)
{
    sim::advance(1s);
    ASSERT_FALSE(sim::isPlugged(idOf(t)));
}

// The read is armed; then the `nth` write finds the device gone, and the
// armed read meets the unplug a moment later.
PipeState writeMeetsTheUnplug(const char* name, int nth)
{
    return {name, [] { return echo(1ms); },
            [nth](ConformanceTest& t) {
                sim::failCall("WritePipe", kIOReturnNoDevice, nth);
                sim::unplugAt(idOf(t), sim::now() + 1ns);
                const Exchange done = t.exchange(t.pipe, Packets(reports(3, 64, 1)), Packets(3, 64));
                EXPECT_FALSE(done.result);
                t.expectElapsed(done.elapsed, 100ms, 100ms);
                letTheUnplugLand(t);
            },
            true};
}

}  // namespace

std::vector<PipeState> BackEndPipeStates()
{
    return {
        writeMeetsTheUnplug("ArmedBeforeTheWrites", 1),
        writeMeetsTheUnplug("BetweenWrites", 2),
        // The unplug lands while the pipe waits for its aborted read.
        {"Terminating", silent,
         [](ConformanceTest& t) {
             sim::delayAbortCompletions(idOf(t), 300ms);
             sim::unplugAt(idOf(t), sim::now() + 150ms);
             const Exchange done = t.exchange(t.pipe, Packets(1, 64), Packets(1, 64), 100);
             EXPECT_FALSE(done.result);
             t.expectElapsed(done.elapsed, 200ms, 200ms);
             letTheUnplugLand(t);
         },
         true},
        // The pipe gave up on its aborted read; the unplug comes before the
        // late completion.
        {"GivenUpWithItsCompletionOwed", silent,
         [](ConformanceTest& t) {
             sim::delayAbortCompletions(idOf(t), 300ms);
             const Exchange done = t.exchange(t.pipe, Packets(1, 64), Packets(1, 64), 100);
             EXPECT_FALSE(done.result);
             t.expectElapsed(done.elapsed, 200ms, 200ms);
             sim::unplugAt(idOf(t), sim::now() + 50ms);
             letTheUnplugLand(t);
         },
         true},
        // The device streams a report a millisecond and goes 3.5 ms after
        // the third was taken: every report it sent is still handed out, in
        // order.
        {"Streaming", [] { return stream(1ms, 0); },
         [](ConformanceTest& t) {
             ASSERT_TRUE(t.pipe->StartContinuousRead());
             EXPECT_TRUE(IsConsecutive(t.take(t.pipe, 3), 0, 3));
             const sim::Time unplugged = sim::now() + 3500us;
             sim::unplugAt(idOf(t), unplugged);
             const auto sent = static_cast<std::size_t>(unplugged / 1ms);
             EXPECT_TRUE(IsConsecutive(t.take(t.pipe), 3, sent - 3));
             EXPECT_FALSE(t.poll(t.pipe));
             EXPECT_TRUE(t.pipe->StopContinuousRead());
             letTheUnplugLand(t);
         },
         true},
        // Input the device holds answers every read at once, so the first
        // poll fills the 1000-packet ring and the pipe stops asking. Taking
        // a packet asks for one more: 999 in the ring and that one.
        {"RingFull", silent,
         [](ConformanceTest& t) {
             ASSERT_TRUE(t.pipe->StartContinuousRead());
             t.sendNumbered(t.device, t.pipe, 0, 1500);
             EXPECT_TRUE(IsConsecutive(t.take(t.pipe, 1), 0, 1));
         },
         false, true, 1, 1000},
    };
}

}  // namespace conformance
