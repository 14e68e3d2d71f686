// A device that refuses output keeps WritePipe and DeviceRequest waiting
// while bus time goes on, WritePipe with no time limit and a control request
// up to its own; completions that fall due meanwhile wait on their sources
// until the thread runs its run loop again.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Client.h"
#include "simplatform/SimulationTest.h"

namespace {

using namespace std::chrono_literals;

// Notes when each output report reached the device.
class OutputArrivals : public sim::DeviceBehaviour {
public:
    sim::Handshake output(sim::DeviceContext& device, const sim::OutputReport&) override
    {
        times.push_back(device.now());
        return sim::Handshake::Ack;
    }
    std::vector<sim::Time> times;
};

enum class Route { WritePipe, DeviceRequest };

struct RouteCase {
    const char* name;
    Route route;
};

class HeldOutputTest : public sim::SimulationTest, public ::testing::WithParamInterface<RouteCase> {
protected:
    void SetUp() override
    {
        SimulationTest::SetUp();
        device = sim::plug(client::vendorClass(sim::echo64Model(0x1234, 0x5678)), arrivals);
        open = std::make_unique<client::OpenInterface>(device);
        deviceClient = client::deviceOf(open->interface);
        ASSERT_NE(deviceClient, nullptr);
    }
    void TearDown() override
    {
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
    const char* operation() const { return GetParam().route == Route::WritePipe ? "WritePipe" : "DeviceRequest"; }

    std::shared_ptr<OutputArrivals> arrivals = std::make_shared<OutputArrivals>();
    sim::DeviceId device = 0;
    std::unique_ptr<client::OpenInterface> open;
    client::DeviceInterface** deviceClient = nullptr;
};

TEST_P(HeldOutputTest, TheCallReturnsWhenTheDeviceTakesTheReport)
{
    sim::holdOutput(device, 300ms);
    const std::size_t mark = sim::mark();
    EXPECT_EQ(send(), kIOReturnSuccess);
    EXPECT_EQ(sim::now(), 300ms);
    EXPECT_EQ(arrivals->times, std::vector<sim::Time>{300ms});
    const std::vector<sim::Call> calls = sim::callsSince(mark);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].time, 0ms) << "recorded when it was made";
    EXPECT_EQ(calls[0].result, "0x0");

    EXPECT_EQ(send(), kIOReturnSuccess) << "the hold is over";
    EXPECT_EQ(sim::now(), 300ms);
}

TEST_P(HeldOutputTest, BusTimeGoesOnButNoCompletionRunsInsideTheCall)
{
    const sim::DeviceId other =
        sim::plug(client::vendorClass(sim::echo64Model(0x1234, 0x5679)), sim::timedReports({{100ms, sim::Bytes(64, 7)}}));
    client::OpenInterface otherOpen(other);
    UInt8 buffer[64];
    client::Completed completed;
    ASSERT_EQ(client::startRead(otherOpen.interface, buffer, 64, completed), kIOReturnSuccess);

    sim::holdOutput(device, 300ms);
    EXPECT_EQ(send(), kIOReturnSuccess);
    EXPECT_EQ(sim::outstandingReads(), 0u) << "the other device's input arrived at 100 ms";
    EXPECT_EQ(completed.calls, 0) << "its callback waits for the run loop";
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.0, false), kCFRunLoopRunStopped);
    EXPECT_EQ(completed.calls, 1);
    EXPECT_EQ(completed.bytes, 64u);
    EXPECT_EQ(sim::now(), 300ms);
}

TEST_P(HeldOutputTest, AnUnplugEndsTheWaitWithNotResponding)
{
    const std::size_t mark = sim::mark();
    sim::holdOutput(device, sim::untilUnplugged);
    sim::unplugAt(device, 700ms);
    EXPECT_EQ(send(), kIOReturnNotResponding);
    EXPECT_EQ(sim::now(), 700ms);
    EXPECT_TRUE(arrivals->times.empty());
    EXPECT_EQ(sim::countCalls(operation(), mark), 1u);
}

INSTANTIATE_TEST_SUITE_P(Routes, HeldOutputTest,
                         ::testing::Values(RouteCase{"WritePipe", Route::WritePipe},
                                           RouteCase{"DeviceRequest", Route::DeviceRequest}),
                         [](const auto& info) { return std::string(info.param.name); });

// How long a held control request waits: DeviceRequest 5 s without data
// moving, DeviceRequestTO the earlier of its two limits (0 is none); a
// request that runs out never reaches the device. WritePipe has no limit.
TEST_F(HeldOutputTest, AControlRequestWaitsNoLongerThanItsLimit)
{
    struct Case {
        const char* name;
        sim::Duration hold;
        std::optional<std::pair<UInt32, UInt32>> limits;  // none: DeviceRequest
        IOReturn result;
        sim::Duration returnsAfter;
    } const cases[] = {
        {"DeviceRequest just inside its 5 s", 4999ms, std::nullopt, kIOReturnSuccess, 4999ms},
        {"DeviceRequest at its 5 s", 5s, std::nullopt, kIOUSBTransactionTimeout, 5s},
        {"DeviceRequest past its 5 s", 8s, std::nullopt, kIOUSBTransactionTimeout, 5s},
        {"no data for too long", 300ms, std::pair<UInt32, UInt32>{200, 0}, kIOUSBTransactionTimeout, 200ms},
        {"too long on the whole", 300ms, std::pair<UInt32, UInt32>{0, 150}, kIOUSBTransactionTimeout, 150ms},
        {"the earlier of both", 300ms, std::pair<UInt32, UInt32>{250, 100}, kIOUSBTransactionTimeout, 100ms},
        {"taken within both", 300ms, std::pair<UInt32, UInt32>{400, 500}, kIOReturnSuccess, 300ms},
        {"no limits at all", 9s, std::pair<UInt32, UInt32>{0, 0}, kIOReturnSuccess, 9s},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        arrivals->times.clear();
        sim::holdOutput(device, testCase.hold);
        const sim::Time start = sim::now();
        UInt8 report[8] = {1, 2, 3};
        IOReturn result;
        UInt32 done = 99;
        if (testCase.limits) {
            IOUSBDevRequestTO request{0x21, 9, 0x0200, 0, 8, report, 99, testCase.limits->first,
                                      testCase.limits->second};
            result = (*deviceClient)->DeviceRequestTO(deviceClient, &request);
            done = request.wLenDone;
        } else {
            IOUSBDevRequest request{0x21, 9, 0x0200, 0, 8, report, 99};
            result = (*deviceClient)->DeviceRequest(deviceClient, &request);
            done = request.wLenDone;
        }
        EXPECT_EQ(result, testCase.result);
        EXPECT_EQ(sim::now() - start, testCase.returnsAfter);
        EXPECT_EQ(done, testCase.result == kIOReturnSuccess ? 8u : 0u);
        EXPECT_EQ(arrivals->times.size(), testCase.result == kIOReturnSuccess ? 1u : 0u);
        sim::advance(testCase.hold);  // past the hold before the next case
    }

    arrivals->times.clear();
    sim::holdOutput(device, 30s);
    UInt8 report[8] = {};
    EXPECT_EQ((*open->interface)->WritePipe(open->interface, 2, report, 8), kIOReturnSuccess);
    EXPECT_EQ(arrivals->times.size(), 1u) << "a write waits as long as the device holds it";
}

}  // namespace
