// The states of a pipe that only the simulated platform brings about, for the
// matrix of the conformance suite, on the route the harness is built for
// (SIMULATED_INTERFACE_CLASS): writes that meet the unplug as a platform
// failure, a stream whose device goes at a moment the virtual clock pins and
// a ring its first poll fills, on both; on the I/O Kit USB route also an
// abort whose completion is late. After each that schedules the device's
// going, a second passes, so that whatever the unplug still owes has arrived.
#include "devices/Description.h"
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

constexpr bool g_isHidRoute = SIMULATED_INTERFACE_CLASS == devices::InterfaceClass::Hid;

// The `nth` write finds the device gone, which goes a moment later. The call
// ends there and then: the read armed before the writes, on the I/O Kit USB
// route, is aborted and its completion ends the wait for it; the HID route has
// no read of its own to end.
PipeState writeMeetsTheUnplug(const char* name, int nth)
{
    return {name, [] { return echo(1ms); },
            [nth](ConformanceTest& t) {
                sim::failCall(g_isHidRoute ? "IOHIDDeviceSetReport" : "WritePipe", kIOReturnNoDevice, nth);
                sim::unplugAt(idOf(t), sim::now() + 1ns);
                const Exchange done = t.exchange(t.pipe, Packets(reports(3, 64, 1)), Packets(3, 64));
                EXPECT_FALSE(done.result);
                t.expectElapsed(done.elapsed, 0ms, 0ms);
                letTheUnplugLand(t);
            },
            true};
}

// The device streams a report a millisecond and goes 3.5 ms after the third
// was taken: every report it sent is still handed out, in order.
PipeState streaming()
{
    return {"Streaming", [] { return stream(1ms, 0); },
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
            true};
}

// 1500 reports wait when a stream starts, and the first is taken; `held` of
// the rest are in the pipe.
PipeState ringFull(std::size_t held)
{
    return {"RingFull", silent,
            [](ConformanceTest& t) {
                ASSERT_TRUE(t.pipe->StartContinuousRead());
                t.sendNumbered(t.device, t.pipe, 0, 1500);
                EXPECT_TRUE(IsConsecutive(t.take(t.pipe, 1), 0, 1));
            },
            false, true, 1, held};
}

std::vector<PipeState> hidPipeStates()
{
    return {
        writeMeetsTheUnplug("FirstSetReport", 1),
        writeMeetsTheUnplug("BetweenSetReports", 2),
        streaming(),
        // The platform hands over every report queued in one go at the first
        // poll: 1000 fill the ring, the device is taken off the run loop, and
        // the pipe holds the other 500 for the room each packet taken makes.
        // They reached the pipe before any unplug, so all of them come out.
        ringFull(1499),
    };
}

std::vector<PipeState> usbPipeStates()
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
        streaming(),
        // Input the device holds answers every read at once, so the first
        // poll fills the 1000-packet ring and the pipe stops asking. Taking
        // a packet asks for one more: 999 in the ring and that one.
        ringFull(1000),
    };
}

}  // namespace

std::vector<PipeState> BackEndPipeStates()
{
    return g_isHidRoute ? hidPipeStates() : usbPipeStates();
}

}  // namespace conformance
