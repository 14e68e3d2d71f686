// A device that refuses output keeps WritePipe and DeviceRequest waiting, with
// no time limit, while bus time goes on; completions that fall due meanwhile
// wait on their sources until the thread runs its run loop again.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Client.h"
#include "simplatform/SimulationTest.h"

namespace {

using namespace std::chrono_literals;

// Notes when each output report reached the device.
class OutputArrivals : public sim::DeviceBehaviour {
public:
    // Runs when the device takes the report, not when the caller sends it: a report sent at 0
    // under a 300 ms hold is noted at 300 ms. The Ack lets the waiting call succeed.
    sim::Handshake output(sim::DeviceContext& device, const sim::OutputReport&) override
    {
        times.push_back(device.now());
        return sim::Handshake::Ack;
    }
    std::vector<sim::Time> times;
};

enum class Route { WritePipe, DeviceRequest };

struct RouteCase {
    // Becomes the suffix of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    Route route;
};

class HeldOutputTest : public sim::SimulationTest, public ::testing::WithParamInterface<RouteCase> {
protected:
    void SetUp() override
    {
        SimulationTest::SetUp();
        // The test and the simulated device share the arrivals object, so the test can read the
        // times while the device is still plugged in.
        device = sim::plug(sim::echo64Model(0x1234, 0x5678), arrivals);
        open = std::make_unique<client::OpenInterface>(device);
        deviceClient = client::deviceOf(open->interface);
        // A fatal failure here keeps the test body from running with a device that is not open.
        ASSERT_EQ((*deviceClient)->USBDeviceOpen(deviceClient), kIOReturnSuccess);
    }
    void TearDown() override
    {
        (*deviceClient)->USBDeviceClose(deviceClient);
        (*deviceClient)->Release(deviceClient);
        open.reset();
        SimulationTest::TearDown();
    }

    // One output report on the case's route: over the interrupt OUT pipe, or
    // as a HID SET_REPORT on the control pipe.
    IOReturn send()
    {
        UInt8 report[8] = {1, 2, 3};
        if (GetParam().route == Route::WritePipe) return (*open->interface)->WritePipe(open->interface, 2, report, 8);
        IOUSBDevRequest request{0x21, 9, 0x0200, 0, 8, report, 0};
        return (*deviceClient)->DeviceRequest(deviceClient, &request);
    }
    // The name under which the simulation records the call that send() makes; it must follow the
    // same choice of route.
    const char* operation() const { return GetParam().route == Route::WritePipe ? "WritePipe" : "DeviceRequest"; }

    std::shared_ptr<OutputArrivals> arrivals = std::make_shared<OutputArrivals>();
    sim::DeviceId device = 0;
    std::unique_ptr<client::OpenInterface> open;
    client::DeviceInterface** deviceClient = nullptr;
};

TEST_P(HeldOutputTest, TheCallReturnsWhenTheDeviceTakesTheReport)
{
    sim::holdOutput(device, 300ms);
    // Taken after set-up, so the opening calls are not among those counted below.
    const std::size_t mark = sim::mark();
    EXPECT_EQ(send(), kIOReturnSuccess);
    // The clock is simulated, so the wait can be checked to the exact millisecond.
    EXPECT_EQ(sim::now(), 300ms);
    EXPECT_EQ(arrivals->times, std::vector<sim::Time>{300ms});
    const std::vector<sim::Call> calls = sim::callsSince(mark);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].time, 0ms) << "recorded when it was made";
    // The entry carries the time of the call's start and also the result known only at its end,
    // 300 ms later.
    EXPECT_EQ(calls[0].result, "0x0");

    EXPECT_EQ(send(), kIOReturnSuccess) << "the hold is over";
    EXPECT_EQ(sim::now(), 300ms);
}

TEST_P(HeldOutputTest, BusTimeGoesOnButNoCompletionRunsInsideTheCall)
{
    // A second device with its own product ID, whose single report falls due at 100 ms, well
    // inside the 300 ms hold.
    const sim::DeviceId other =
        sim::plug(sim::echo64Model(0x1234, 0x5679), sim::timedReports({{100ms, sim::Bytes(64, 7)}}));
    client::OpenInterface otherOpen(other);
    UInt8 buffer[64];
    client::Completed completed;
    // The read has to be pending before send() blocks the thread, or the report at 100 ms would
    // find no read to complete.
    ASSERT_EQ(client::startRead(otherOpen.interface, buffer, 64, completed), kIOReturnSuccess);

    sim::holdOutput(device, 300ms);
    EXPECT_EQ(send(), kIOReturnSuccess);
    EXPECT_EQ(sim::outstandingReads(), 0u) << "the other device's input arrived at 100 ms";
    EXPECT_EQ(completed.calls, 0) << "its callback waits for the run loop";
    // A run of zero seconds is enough to deliver the waiting completion, whose callback stops the
    // loop. It adds no time, so the clock still shows 300 ms afterwards.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.0, false), kCFRunLoopRunStopped);
    EXPECT_EQ(completed.calls, 1);
    EXPECT_EQ(completed.bytes, 64u);
    EXPECT_EQ(sim::now(), 300ms);
}

TEST_P(HeldOutputTest, AnUnplugEndsTheWaitWithNotResponding)
{
    const std::size_t mark = sim::mark();
    sim::holdOutput(device, sim::untilUnplugged);
    // Scheduled ahead because send() blocks this thread. The hold has no end of its own, so only
    // this unplug lets the call return.
    sim::unplugAt(device, 700ms);
    EXPECT_EQ(send(), kIOReturnNotResponding);
    EXPECT_EQ(sim::now(), 700ms);
    // The report was still waiting when the device went, so it never reached the device.
    EXPECT_TRUE(arrivals->times.empty());
    // A call that fails after waiting is recorded once, like any other.
    EXPECT_EQ(sim::countCalls(operation(), mark), 1u);
}

// Runs every test above once per route, with the route's name at the end of the test's name.
INSTANTIATE_TEST_SUITE_P(Routes, HeldOutputTest,
                         ::testing::Values(RouteCase{"WritePipe", Route::WritePipe},
                                           RouteCase{"DeviceRequest", Route::DeviceRequest}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
