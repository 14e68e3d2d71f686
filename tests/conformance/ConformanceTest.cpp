#include "tests/conformance/ConformanceTest.h"

#include "devices/Behaviours.h"

namespace conformance {

devices::Description describe(const DeviceShape& shape)
{
    devices::Description device;
    device.name = "conformance device";
    device.vendorId = shape.vendorId;
    device.productId = shape.productId;
    device.configurationValue = shape.configurationValue;
    device.controlMaxPacketSize = shape.controlMaxPacketSize;
    const std::uint8_t interfaces = shape.hasSecondInterface ? 2 : 1;
    for (std::uint8_t number = 0; number < interfaces; ++number) {
        const auto first = static_cast<std::uint8_t>(1 + 2 * number);
        devices::Interface interface{number, {}};
        if (shape.hasInterruptIn)
            interface.endpoints.push_back(devices::interruptIn(first, shape.inputMaxPacketSize));
        if (shape.route == OutputRoute::InterruptOut) {
            interface.endpoints.push_back(
                devices::interruptOut(static_cast<std::uint8_t>(first + 1), shape.outputMaxPacketSize));
        }
        device.interfaces.insert(device.interfaces.begin(), std::move(interface));
    }
    return device;
}

DeviceShape interruptShape()
{
    return DeviceShape{};
}

DeviceShape setReportShape()
{
    DeviceShape shape;
    shape.route = OutputRoute::SetReport;
    shape.controlMaxPacketSize = 8;
    return shape;
}

const char* nameOf(OutputRoute route)
{
    return route == OutputRoute::SetReport ? "SetReport" : "InterruptOut";
}

void PrintTo(OutputRoute route, std::ostream* os)
{
    *os << nameOf(route);
}

Behaviour silent()
{
    return devices::silent();
}

Behaviour echo(Duration latency)
{
    return devices::echo(latency);
}

Behaviour stream(Duration interval, std::uint64_t count)
{
    return devices::stream(interval, 64, count);
}

void ConformanceTest::SetUp()
{
    bus = CreateTestBus();
    ASSERT_NE(bus, nullptr);
    manager = bus->createManager();
    ASSERT_NE(manager, nullptr);
}

void ConformanceTest::TearDown()
{
    pipe = Pipe();
    manager.reset();
    if (bus != nullptr) {
        EXPECT_EQ(bus->leftovers(), "");
    }
}

std::vector<Pipe> ConformanceTest::enumerate()
{
    manager->UpdateIoPipes();
    return manager->GetIoPipes();
}

bool ConformanceTest::open(const DeviceShape& shape, Behaviour behaviour)
{
    device = plug(shape, std::move(behaviour));
    const std::vector<Pipe> pipes = enumerate();
    EXPECT_EQ(pipes.size(), 1u);
    if (pipes.size() != 1)
        return false;
    pipe = pipes[0];
    return true;
}

DeviceHandle ConformanceTest::plug(const DeviceShape& shape, Behaviour behaviour)
{
    return bus->plug(describe(shape), std::move(behaviour));
}

Exchange ConformanceTest::exchange(const Pipe& target, const Packets& write, const Packets& read,
                                   std::int32_t timeoutOverride)
{
    Exchange done;
    const Duration start = bus->now();
    done.result = target->WriteReadMultiplePackets(write.list(), read.list(), &done.count,
                                                timeoutOverride);
    done.elapsed = bus->now() - start;
    EXPECT_TRUE(read.guardsIntact()) << "a read packet was written outside its bounds";
    EXPECT_TRUE(write.guardsIntact());
    return done;
}

void ConformanceTest::expectElapsed(Duration elapsed, Duration earliest, Duration latest)
{
    using Milliseconds = std::chrono::duration<double, std::milli>;
    EXPECT_GE(elapsed, earliest) << Milliseconds(elapsed).count() << " ms";
    EXPECT_LE(elapsed, latest + bus->timingTolerance()) << Milliseconds(elapsed).count() << " ms";
}

void ConformanceTest::expectExchangeWorks(const Pipe& target, DeviceHandle source)
{
    const std::size_t size = static_cast<std::size_t>(target->GetInputReportSize());
    const testsupport::Bytes reply = testsupport::report(size, 0x5A);
    bus->sendInput(source, reply);
    const Packets read(1, size);
    // A short limit, and the time a real bus may take on top.
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(50ms + bus->timingTolerance());
    const Exchange done = exchange(target, Packets(0, 0), read, static_cast<std::int32_t>(limit.count()));
    EXPECT_TRUE(done.result) << "the pipe does not work again";
    EXPECT_EQ(done.count, 1);
    EXPECT_EQ(read.contents(0), reply);
}

void ConformanceTest::sendNumbered(DeviceHandle source, const Pipe& target, std::uint32_t first,
                                   std::size_t count)
{
    const std::size_t size = static_cast<std::size_t>(target->GetInputReportSize());
    for (std::size_t i = 0; i < count; ++i)
        bus->sendInput(source, testsupport::numberedReport(size, first + static_cast<std::uint32_t>(i)));
}

std::vector<Bytes> ConformanceTest::takePackets(const Pipe& target, std::size_t limit)
{
    const Packets packet(1, static_cast<std::size_t>(target->GetInputReportSize()));
    std::vector<Bytes> packets;
    // On a real bus input may come late by the bus's tolerance: only a
    // stream that long without a packet has run dry.
    Duration lastPacket = bus->now();
    while (packets.size() < limit) {
        if (target->ContinuousRead(packet.data(0))) {
            packets.push_back(packet.contents(0));
            lastPacket = bus->now();
        } else if (bus->now() - lastPacket >= bus->timingTolerance()) {
            break;
        }
    }
    EXPECT_TRUE(packet.guardsIntact()) << "a read wrote outside its packet";
    return packets;
}

std::vector<std::uint32_t> ConformanceTest::take(const Pipe& target, std::size_t limit)
{
    std::vector<std::uint32_t> numbers;
    for (const Bytes& packet : takePackets(target, limit))
        numbers.push_back(testsupport::numberOf(packet.data()));
    return numbers;
}

void ConformanceTest::expectFreshStream(const Pipe& target, DeviceHandle source,
                                        std::uint32_t firstUntaken)
{
    ASSERT_TRUE(target->StartContinuousRead());
    const std::uint32_t marker = 100000;
    sendNumbered(source, target, marker, 1);
    const std::vector<std::uint32_t> numbers = take(target);
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers.back(), marker);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        EXPECT_GE(numbers[i], firstUntaken) << "packet " << i << " was handed out before";
        if (i > 0) {
            EXPECT_GT(numbers[i], numbers[i - 1]) << "packet " << i << " is out of order";
        }
    }
    EXPECT_TRUE(target->StopContinuousRead());
}

::testing::AssertionResult IsConsecutive(const std::vector<std::uint32_t>& numbers,
                                         std::uint32_t first, std::size_t count)
{
    for (std::size_t i = 0; i < numbers.size() && i < count; ++i) {
        const std::uint32_t expected = first + static_cast<std::uint32_t>(i);
        if (numbers[i] != expected) {
            return ::testing::AssertionFailure()
                   << "packet " << i << " is number " << numbers[i] << ", expected " << expected;
        }
    }
    if (numbers.size() != count) {
        return ::testing::AssertionFailure()
               << numbers.size() << " packets, expected " << count;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace conformance
