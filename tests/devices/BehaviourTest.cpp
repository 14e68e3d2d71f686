// The behaviours' own rules, over a context that only records what they ask
// of it: control requests, the probe, the stock behaviours by name, and the
// wrappers that fail or unplug. How they run on each model's timeline is
// tested with each model.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "devices/Behaviours.h"
#include "devices/Probe.h"
#include "devices/StockDevices.h"

namespace {

using namespace std::chrono_literals;
using devices::Bytes;
using devices::ControlSetup;
using devices::Duration;
using devices::Handshake;
using devices::OutputReport;

// Everything a behaviour asked of its device, at time 0; scheduled actions
// wait until the test runs them.
class RecordingContext final : public devices::Context {
public:
    // One sendInput call. The delay is kept as a value, since no time passes in this context.
    struct Input {
        Duration after;
        std::uint8_t interfaceNumber;
        Bytes report;
    };
    struct Scheduled {
        Duration after;
        std::function<void(devices::Context&)> action;
    };

    // Takes the description by value and moves it into a const member, so description() can hand
    // out a reference for the context's whole life.
    explicit RecordingContext(devices::Description description) : m_Description(std::move(description)) {}

    devices::Time now() const override { return devices::Time::zero(); }
    const devices::Description& description() const override { return m_Description; }
    void sendInput(Bytes report, Duration after, std::uint8_t interfaceNumber) override
    {
        inputs.push_back({after, interfaceNumber, std::move(report)});
    }
    // Stores the action without running it, so a test can look at the delay first and then decide
    // when the action happens.
    void schedule(Duration after, std::function<void(devices::Context&)> action) override
    {
        scheduled.push_back({after, std::move(action)});
    }
    void failInputTransfer(std::uint8_t interfaceNumber) override { failedInputs.push_back(interfaceNumber); }
    void unplug(Duration after) override { unplugAfter = after; }

    // Runs what was scheduled first, once.
    void runFirstScheduled()
    {
        // A failed ASSERT returns from this helper alone; the calling test goes on.
        ASSERT_FALSE(scheduled.empty());
        // The action is copied out and its entry erased before it runs, because it may schedule
        // again. That push_back could reallocate the vector and leave a reference into it
        // dangling, and erasing afterwards would work on a changed list.
        const Scheduled first = scheduled.front();
        scheduled.erase(scheduled.begin());
        first.action(*this);
    }

    std::vector<Input> inputs;
    std::vector<Scheduled> scheduled;
    std::vector<std::uint8_t> failedInputs;
    // Empty until unplug is called, which tells no request apart from a request with a delay of
    // zero; a later call replaces the earlier delay.
    std::optional<Duration> unplugAfter;

private:
    const devices::Description m_Description;
};

// Keeps the output reports it is given; answers a vendor request of its own.
class Listener final : public devices::Behaviour {
public:
    Handshake output(devices::Context&, const OutputReport& report) override
    {
        reports.push_back(report);
        return Handshake::Ack;
    }
    // Everything but the one vendor request goes to the base class, which turns a SET_REPORT into
    // a call of output() and so into an entry in `reports`.
    devices::ControlReply control(devices::Context& device, const ControlSetup& setup, const Bytes& data) override
    {
        if (setup.bmRequestType == 0xC0 && setup.bRequest == 1) return {Handshake::Ack, {7, 8, 9}};
        return Behaviour::control(device, setup, data);
    }
    std::vector<OutputReport> reports;
};

// In order: bmRequestType, bRequest, wValue, wIndex, wLength. The value 0x0203 holds the report
// type 2 in its high byte and the report ID 3 in its low byte.
constexpr ControlSetup kSetReport{0x21, 9, 0x0203, 0, 8};

// Leaves `route` and `setup` at their defaults, which the tests rely on when they expect such a
// report to count as type 2 with ID 0.
OutputReport interruptOut(Bytes data)
{
    OutputReport report;
    report.endpointNumber = 2;
    report.data = std::move(data);
    return report;
}

class BehaviourTest : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture for each test, so the recorded lists start empty; within one
    // test they add up across all the behaviours it runs.
    RecordingContext device{devices::echo64Model(0x1234, 0x5678)};
};

TEST_F(BehaviourTest, SetReportToAnInterfaceOfTheDeviceIsAnOutputReportAndAnythingElseStalls)
{
    Listener listener;
    const Bytes data{1, 2, 3, 4, 5, 6, 7, 8};
    // The qualified name calls the base class's control directly, past Listener's override. The
    // base still reaches Listener through the virtual output(), so the report lands in `reports`.
    EXPECT_EQ(listener.Behaviour::control(device, kSetReport, data).handshake, Handshake::Ack);
    ASSERT_EQ(listener.reports.size(), 1u);
    const OutputReport& report = listener.reports[0];
    EXPECT_EQ(report.route, devices::OutputRoute::SetReport);
    EXPECT_EQ(report.interfaceNumber, 0);
    EXPECT_EQ(report.setup.wValue, 0x0203);
    EXPECT_EQ(report.reportType(), 2);
    EXPECT_EQ(report.reportId(), 3);
    EXPECT_EQ(report.data, data);

    // The wIndex of 0x100 has a low byte of 0, so code that cut it down to eight bits would
    // wrongly accept it as interface 0.
    const ControlSetup stalled[] = {
        {0x21, 9, 0x0200, 1, 8},      // interface 1: the device has none
        {0x21, 9, 0x0200, 0x100, 8},  // wIndex beyond an interface number
        {0x21, 0x0A, 0, 0, 0},        // SET_IDLE
        {0x80, 6, 0x0100, 0, 18},     // GET_DESCRIPTOR: a transport's core answers it
    };
    for (const ControlSetup& setup : stalled) {
        EXPECT_EQ(listener.Behaviour::control(device, setup, {}).handshake, Handshake::Stall)
            << "request " << int(setup.bRequest) << " to " << setup.wIndex;
    }
    // Still the one report from the start: a stalled request must not reach output().
    EXPECT_EQ(listener.reports.size(), 1u);
    EXPECT_EQ(interruptOut({}).reportType(), 2) << "an interrupt OUT report is output report 0";
    EXPECT_EQ(interruptOut({}).reportId(), 0);
}

TEST_F(BehaviourTest, ProbeKeepsWhatTheDeviceTookAndRefusesTheNthFromNowOn)
{
    auto listener = std::make_shared<Listener>();
    devices::Probe probe(listener);
    EXPECT_EQ(probe.output(device, interruptOut({1})), Handshake::Ack);
    // The count starts here, so report 1 is left out of it. Report 2 is the first and report 3 the
    // second, though it arrives as a SET_REPORT: both routes share one count.
    probe.refuseOutput(2);
    EXPECT_EQ(probe.output(device, interruptOut({2})), Handshake::Ack);
    EXPECT_EQ(probe.control(device, kSetReport, {3}).handshake, Handshake::Stall) << "the second from the mark";
    EXPECT_EQ(probe.output(device, interruptOut({4})), Handshake::Ack) << "one refusal, then output flows again";
    EXPECT_EQ(probe.control(device, kSetReport, {5}).handshake, Handshake::Ack);

    // Reports 1, 2, 4 and 5 were taken, so index 2 holds report 4 and index 3 the SET_REPORT with
    // report 5.
    const std::vector<OutputReport> kept = probe.outputs();
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(kept[0].data, Bytes{1});
    EXPECT_EQ(kept[2].data, Bytes{4});
    EXPECT_EQ(kept[3].route, devices::OutputRoute::SetReport);
    EXPECT_EQ(kept[3].setup.wValue, 0x0203);
    ASSERT_EQ(listener->reports.size(), 4u) << "the refused report never reached the behaviour";
    EXPECT_EQ(listener->reports[1].data, Bytes{2});

    // A report the behaviour inside refuses is not taken either.
    devices::Probe outer(devices::refusingOutput(1));
    EXPECT_EQ(outer.output(device, interruptOut({6})), Handshake::Stall);
    EXPECT_EQ(outer.output(device, interruptOut({7})), Handshake::Ack);
    ASSERT_EQ(outer.outputs().size(), 1u);
    EXPECT_EQ(outer.outputs()[0].data, Bytes{7});

    // Requests other than SET_REPORT are the behaviour's to answer.
    const devices::ControlReply vendor = probe.control(device, {0xC0, 1, 0, 0, 3}, {});
    EXPECT_EQ(vendor.handshake, Handshake::Ack);
    EXPECT_EQ(vendor.data, (Bytes{7, 8, 9}));
    EXPECT_EQ(probe.outputs().size(), 4u);
}

TEST_F(BehaviourTest, StockBehavioursByName)
{
    // The arguments after the name are a time and a report length: here the echo's delay and the
    // four bytes its two-byte answer is padded to.
    const std::shared_ptr<devices::Behaviour> echo = devices::behaviourNamed("echo", 3ms, 4);
    echo->output(device, interruptOut({1, 2}));
    ASSERT_EQ(device.inputs.size(), 1u);
    EXPECT_EQ(device.inputs[0].after, 3ms);
    EXPECT_EQ(device.inputs[0].report, (Bytes{1, 2, 0, 0})) << "resized to the report length";

    const std::shared_ptr<devices::Behaviour> stream = devices::behaviourNamed("stream", 2ms, 8);
    stream->plugged(device);
    ASSERT_EQ(device.scheduled.size(), 1u);
    EXPECT_EQ(device.scheduled[0].after, 2ms);
    // Each run sends one report and schedules the next, so two runs add two inputs to the echo's
    // one and leave one action waiting.
    device.runFirstScheduled();
    device.runFirstScheduled();
    ASSERT_EQ(device.inputs.size(), 3u);
    // The first four bytes are the sequence number, 0 for the first report; each later byte holds
    // its own position, 4 to 7.
    EXPECT_EQ(device.inputs[1].report, (Bytes{0, 0, 0, 0, 4, 5, 6, 7}));
    EXPECT_EQ(devices::sequenceNumber(device.inputs[2].report.data()), 1u);
    EXPECT_EQ(device.scheduled.size(), 1u) << "a stream without a count goes on";

    const std::shared_ptr<devices::Behaviour> onDemand = devices::behaviourNamed("streamOnDemand", 0ms, 64);
    // Each call for input sends one report at once, with nothing scheduled, which brings the
    // inputs from three to five. This behaviour numbers its own reports from 0, so the second one
    // carries 1.
    onDemand->inputWanted(device, 0);
    onDemand->inputWanted(device, 0);
    ASSERT_EQ(device.inputs.size(), 5u);
    EXPECT_EQ(devices::sequenceNumber(device.inputs[4].report.data()), 1u);

    const std::shared_ptr<devices::Behaviour> silent = devices::behaviourNamed("silent", 0ms, 0);
    silent->plugged(device);
    EXPECT_EQ(silent->output(device, interruptOut({1})), Handshake::Ack);
    // Both totals are those left by the behaviours above; a silent device acknowledges output and
    // adds to neither.
    EXPECT_EQ(device.inputs.size(), 5u);
    EXPECT_EQ(device.scheduled.size(), 1u);

    EXPECT_THROW(devices::behaviourNamed("dance", 0ms, 0), std::invalid_argument);
    // The zero time that streamOnDemand accepts above is refused here, because a stream needs an
    // interval between its reports.
    EXPECT_THROW(devices::behaviourNamed("stream", 0ms, 64), std::invalid_argument) << "no interval";
    EXPECT_THROW(devices::behaviourNamed("stream", 1ms, 3), std::invalid_argument) << "no room for the number";
}

TEST_F(BehaviourTest, FailingAndUnpluggingKeepTheBehaviourTheyWrap)
{
    // The failure is scheduled when the device is plugged in, so nothing has failed until the
    // action runs; it then hits interface 0.
    const auto failing = devices::failingInput(5ms, devices::echo(1ms));
    failing->plugged(device);
    ASSERT_EQ(device.scheduled.size(), 1u);
    EXPECT_EQ(device.scheduled[0].after, 5ms);
    EXPECT_TRUE(device.failedInputs.empty());
    device.runFirstScheduled();
    EXPECT_EQ(device.failedInputs, std::vector<std::uint8_t>{0});
    failing->output(device, interruptOut({6}));
    ASSERT_EQ(device.inputs.size(), 1u) << "the echo still answers";

    const auto unplugging = devices::unplugging(7ms);
    // The delay goes straight to the context's unplug, not through a scheduled action.
    unplugging->plugged(device);
    EXPECT_EQ(device.unplugAfter, 7ms);

    const auto refusing = devices::refusingOutput(2, devices::echo(0ms));
    EXPECT_EQ(refusing->output(device, interruptOut({1})), Handshake::Ack);
    EXPECT_EQ(refusing->output(device, interruptOut({2})), Handshake::Stall);
    EXPECT_EQ(refusing->output(device, interruptOut({3})), Handshake::Ack);
    // One input is left from the failing echo above, and the refusing one adds answers to reports
    // 1 and 3. Report 2 was stalled before the echo inside could see it, so the last input is the
    // answer to 3.
    ASSERT_EQ(device.inputs.size(), 3u);
    EXPECT_EQ(device.inputs[2].report, Bytes{3});
}

}  // namespace
