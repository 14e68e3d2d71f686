// The stock device models and behaviours, on the virtual clock.
#include <gtest/gtest.h>

#include <chrono>

#include "Client.h"
#include "simplatform/SimulationTest.h"

namespace {

using namespace std::chrono_literals;

class BehaviourTest : public sim::SimulationTest {
protected:
    struct Arrival {
        IOReturn result;
        sim::Bytes bytes;
        sim::Time at;
    };

    // Arms one read of `size` bytes and waits up to `seconds` for it.
    static Arrival read(client::OpenInterface& open, std::uint32_t size, double seconds = 2.1)
    {
        sim::Bytes buffer(size);
        client::Completed completed;
        EXPECT_EQ(client::startRead(open.interface, buffer.data(), size, completed),
                  kIOReturnSuccess);
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, seconds, false);
        if (completed.calls == 0) {
            (*open.interface)->AbortPipe(open.interface, 1);
            CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, false);
            return {kIOReturnTimeout, {}, sim::now()};
        }
        buffer.resize(completed.bytes);
        return {completed.result, buffer, sim::now()};
    }

    static void write(client::OpenInterface& open, const sim::Bytes& report)
    {
        sim::Bytes copy = report;
        const auto size = static_cast<UInt32>(copy.size());
        ASSERT_EQ((*open.interface)->WritePipe(open.interface, 2, copy.data(), size), kIOReturnSuccess);
    }
};

TEST_F(BehaviourTest, StockModelsHaveTheEndpointsTheirNamesPromise)
{
    struct Case {
        sim::DeviceModel model;
        std::uint16_t controlMaxPacket;
        std::vector<std::pair<sim::Direction, std::uint16_t>> endpoints;
    } const cases[] = {
        {sim::echo64Model(1, 2), 64, {{sim::Direction::In, 64}, {sim::Direction::Out, 64}}},
        {sim::setReport8Model(1, 2), 8, {{sim::Direction::In, 64}}},
        {sim::streamModel(1, 2), 64, {{sim::Direction::In, 64}, {sim::Direction::Out, 64}}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.model.name);
        EXPECT_EQ(testCase.model.vendorId, 1);
        EXPECT_EQ(testCase.model.productId, 2);
        EXPECT_EQ(testCase.model.configurationValue, 1);
        EXPECT_EQ(testCase.model.controlMaxPacketSize, testCase.controlMaxPacket);
        ASSERT_EQ(testCase.model.interfaces.size(), 1u);
        EXPECT_EQ(testCase.model.interfaces[0].number, 0);
        std::vector<std::pair<sim::Direction, std::uint16_t>> endpoints;
        for (const sim::Endpoint& endpoint : testCase.model.interfaces[0].endpoints) {
            EXPECT_EQ(endpoint.type, sim::TransferType::Interrupt);
            endpoints.emplace_back(endpoint.direction, endpoint.maxPacketSize);
        }
        EXPECT_EQ(endpoints, testCase.endpoints);
    }
}

TEST_F(BehaviourTest, EchoAnswersEachOutputReportAfterItsLatency)
{
    const sim::DeviceId device = sim::plug(sim::echo64Model(1, 2), sim::echo(3ms));
    client::OpenInterface open(device);
    sim::advance(1s);
    sim::Bytes buffer(64);
    client::Completed completed;
    ASSERT_EQ(client::startRead(open.interface, buffer.data(), 64, completed),
              kIOReturnSuccess);
    const sim::Bytes sent(64, 0x5A);
    write(open, sent);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 2.1, false), kCFRunLoopRunStopped);
    EXPECT_EQ(sim::now(), 1003ms);
    EXPECT_EQ(buffer, sent);
}

TEST_F(BehaviourTest, EchoOfASetReportIsTransformedAndResized)
{
    const auto invert = [](const sim::Bytes& in) {
        sim::Bytes out = in;
        for (auto& byte : out) byte = static_cast<std::uint8_t>(~byte);
        return out;
    };
    const sim::DeviceId device = sim::plug(sim::setReport8Model(1, 2), sim::echo(0ms, 16, invert));
    client::OpenInterface open(device);
    client::DeviceInterface** deviceInterface = client::deviceOf(open.interface);
    ASSERT_EQ((*deviceInterface)->USBDeviceOpen(deviceInterface), kIOReturnSuccess);
    UInt8 report[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    IOUSBDevRequest setReport{0x21, 9, 0x0200, 0, 8, report, 0};
    ASSERT_EQ((*deviceInterface)->DeviceRequest(deviceInterface, &setReport), kIOReturnSuccess);
    const Arrival arrival = read(open, 16);
    EXPECT_EQ(arrival.at, 0ms);
    const sim::Bytes inverted = {0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0xF8};
    sim::Bytes padded = inverted;
    padded.resize(16);
    EXPECT_EQ(arrival.bytes, padded);
    (*deviceInterface)->USBDeviceClose(deviceInterface);
    (*deviceInterface)->Release(deviceInterface);
}

TEST_F(BehaviourTest, ScriptedRepliesAnswerTheOutputReportsInTurn)
{
    const sim::Bytes first(64, 1), second(64, 2), third(64, 3);
    const sim::DeviceId device =
        sim::plug(sim::echo64Model(1, 2), sim::scriptedReplies({{first}, {second, third}}, 1ms));
    client::OpenInterface open(device);
    write(open, sim::Bytes(64, 0));
    EXPECT_EQ(read(open, 64).bytes, first);
    write(open, sim::Bytes(64, 0));
    EXPECT_EQ(read(open, 128).bytes, [&] {
        sim::Bytes both = second;
        both.insert(both.end(), third.begin(), third.end());
        return both;
    }());
    write(open, sim::Bytes(64, 0));
    EXPECT_EQ(read(open, 64, 1.0).result, kIOReturnTimeout);
}

TEST_F(BehaviourTest, TimedReportsArriveAtTheirTimes)
{
    const sim::DeviceId device =
        sim::plug(sim::echo64Model(1, 2),
                  sim::timedReports({{5ms, sim::Bytes(64, 1)}, {20ms, sim::Bytes(10, 2)}}));
    client::OpenInterface open(device);
    const Arrival first = read(open, 64);
    const Arrival second = read(open, 64);
    EXPECT_EQ(first.at, 5ms);
    EXPECT_EQ(first.bytes, sim::Bytes(64, 1));
    EXPECT_EQ(second.at, 20ms);
    EXPECT_EQ(second.bytes, sim::Bytes(10, 2));
}

TEST_F(BehaviourTest, AStreamSendsNumberedReportsAtItsInterval)
{
    const sim::DeviceId device = sim::plug(sim::streamModel(1, 2), sim::stream(2ms, 64, 5));
    client::OpenInterface open(device);
    const Arrival first = read(open, 64);
    EXPECT_EQ(first.at, 2ms);
    ASSERT_EQ(first.bytes.size(), 64u);
    EXPECT_EQ(sim::sequenceNumber(first.bytes.data()), 0u);
    sim::advance(5ms);  // two more wait in the device's queue meanwhile
    for (std::uint32_t expected = 1; expected < 5; ++expected) {
        const Arrival next = read(open, 64);
        ASSERT_EQ(next.bytes.size(), 64u);
        EXPECT_EQ(sim::sequenceNumber(next.bytes.data()), expected);
    }
    EXPECT_EQ(sim::now(), 10ms);
    EXPECT_EQ(read(open, 64, 1.0).result, kIOReturnTimeout);  // a count of 5 ends the stream
}

TEST_F(BehaviourTest, AReplacedBehaviourStopsWhatItHadScheduled)
{
    const sim::DeviceId device = sim::plug(sim::streamModel(1, 2), sim::stream(1ms, 64));
    client::OpenInterface open(device);
    EXPECT_EQ(read(open, 64).at, 1ms);
    sim::setBehaviour(device, sim::silent());
    EXPECT_EQ(read(open, 64, 1.0).result, kIOReturnTimeout);
}

TEST_F(BehaviourTest, AStreamOnDemandAnswersEveryReadAtOnce)
{
    const sim::DeviceId device = sim::plug(sim::streamModel(1, 2), sim::streamOnDemand(64));
    client::OpenInterface open(device);
    for (std::uint32_t expected = 0; expected < 100; ++expected) {
        const Arrival next = read(open, 64);
        ASSERT_EQ(next.bytes.size(), 64u);
        EXPECT_EQ(sim::sequenceNumber(next.bytes.data()), expected);
    }
    EXPECT_EQ(sim::now(), 0ms);
}

TEST_F(BehaviourTest, AFailingDeviceStallsTheReadInFlightAtItsTime)
{
    const sim::DeviceId device = sim::plug(sim::echo64Model(1, 2), sim::failingInput(40ms, sim::echo(0ms)));
    client::OpenInterface open(device);
    const Arrival failed = read(open, 64);
    EXPECT_EQ(failed.result, kIOUSBPipeStalled);
    EXPECT_EQ(failed.at, 40ms);
    // The device it wraps still echoes.
    write(open, sim::Bytes(64, 3));
    EXPECT_EQ(read(open, 64).bytes, sim::Bytes(64, 3));
}

TEST_F(BehaviourTest, ARefusingDeviceStallsItsNthOutputReportOnEitherRoute)
{
    const sim::DeviceId device = sim::plug(sim::setReport8Model(1, 2), sim::refusingOutput(2, sim::echo(0ms)));
    client::OpenInterface open(device);
    client::DeviceInterface** deviceInterface = client::deviceOf(open.interface);
    ASSERT_EQ((*deviceInterface)->USBDeviceOpen(deviceInterface), kIOReturnSuccess);
    UInt8 report[8] = {1};
    IOUSBDevRequest setReport{0x21, 9, 0x0200, 0, 8, report, 0};
    EXPECT_EQ((*deviceInterface)->DeviceRequest(deviceInterface, &setReport), kIOReturnSuccess);
    EXPECT_EQ((*deviceInterface)->DeviceRequest(deviceInterface, &setReport), kIOUSBPipeStalled);
    EXPECT_EQ(setReport.wLenDone, 0u);
    EXPECT_EQ(read(open, 64).bytes.size(), 8u) << "only the first report was echoed";
    EXPECT_EQ(read(open, 64, 0.5).result, kIOReturnTimeout);
    (*deviceInterface)->USBDeviceClose(deviceInterface);
    (*deviceInterface)->Release(deviceInterface);

    const sim::DeviceId other = sim::plug(sim::echo64Model(1, 3), sim::refusingOutput(1));
    client::OpenInterface openOther(other);
    sim::Bytes output(64, 1);
    EXPECT_EQ((*openOther.interface)->WritePipe(openOther.interface, 2, output.data(), 64), kIOUSBPipeStalled);
    EXPECT_EQ((*openOther.interface)->WritePipe(openOther.interface, 2, output.data(), 64), kIOReturnSuccess);
}

TEST_F(BehaviourTest, AnUnpluggingDeviceGoesAtItsTime)
{
    const sim::DeviceId device = sim::plug(sim::echo64Model(1, 2), sim::unplugging(25ms, sim::stream(10ms, 64)));
    client::OpenInterface open(device);
    EXPECT_EQ(read(open, 64).at, 10ms);
    EXPECT_EQ(read(open, 64).at, 20ms);
    const Arrival last = read(open, 64);
    EXPECT_EQ(last.result, kIOReturnNotResponding);
    EXPECT_EQ(last.at, 25ms);
    EXPECT_FALSE(sim::isPlugged(device));
}

TEST_F(BehaviourTest, ADeviceHoldsTheInputReportsItsDescriptionSays)
{
    sim::DeviceModel model = sim::streamModel(1, 2);
    model.inputBufferLimit = 4;
    const sim::DeviceId device = sim::plug(model, sim::stream(1ms, 64));
    sim::advance(10ms);
    EXPECT_EQ(sim::droppedInputReports(device), 6u);
    client::OpenInterface open(device);
    for (std::uint32_t expected = 0; expected < 4; ++expected) {
        const Arrival held = read(open, 64);
        ASSERT_EQ(held.bytes.size(), 64u);
        EXPECT_EQ(sim::sequenceNumber(held.bytes.data()), expected);
        EXPECT_EQ(held.at, 10ms) << "held, not sent again";
    }
    const Arrival next = read(open, 64);
    EXPECT_EQ(sim::sequenceNumber(next.bytes.data()), 10u);
    EXPECT_EQ(next.at, 11ms);
    EXPECT_EQ(sim::droppedInputReports(device), 6u);
}

}  // namespace
