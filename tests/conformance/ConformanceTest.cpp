/*
 * Builds simulated USB devices from shapes and drives pipes through a test bus, timing them on the
 * bus's clock. A test plugs a device and enumerates to get its pipe, by open for a single device
 * or plugAndOpen beside others, then runs exchanges or takes packets from a stream. The stream
 * checks rest on numbered reports, whose numbers show loss, repetition and disorder. SetUp creates
 * the bus before the manager, and TearDown lets go in the reverse order before asking the bus for
 * leftovers.
 */
#include "tests/conformance/ConformanceTest.h"

#include <algorithm>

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
        // Interface 0 starts at endpoint number 1 (IN 1, OUT 2) and interface 1 at 3 (IN 3, OUT
        // 4), so the numbers never collide.
        const auto first = static_cast<std::uint8_t>(1 + 2 * number);
        devices::Interface interface{number, {}};
        if (shape.hasInterruptIn)
            interface.endpoints.push_back(devices::interruptIn(first, shape.inputMaxPacketSize));
        if (shape.route == OutputRoute::InterruptOut) {
            interface.endpoints.push_back(
                devices::interruptOut(static_cast<std::uint8_t>(first + 1), shape.outputMaxPacketSize));
        }
        // Inserting at the front leaves the interfaces in the order 1, 0.
        device.interfaces.insert(device.interfaces.begin(), std::move(interface));
    }
    return device;
}

DeviceShape interruptShape(std::size_t row)
{
    // Only the ids come from the table; the row is not checked and must lie within it.
    DeviceShape shape;
    shape.vendorId = static_cast<std::uint16_t>(g_SupportedUsbDevices[row].m_VendorId);
    shape.productId = static_cast<std::uint16_t>(g_SupportedUsbDevices[row].m_ProductId);
    return shape;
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
    // Reports have 64 bytes whatever input packet size the device's shape gives.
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
    // The order matters: the handle and the manager must be gone before the leftovers are read, or
    // what they still hold would be counted.
    pipe = Pipe();
    manager.reset();
    // TearDown runs even when SetUp stopped at its first assertion, so the bus may be null.
    if (bus != nullptr) {
        EXPECT_EQ(bus->leftovers(), "");
    }
}

std::vector<Pipe> ConformanceTest::enumerate()
{
    return conformance::enumerate(*manager);
}

bool ConformanceTest::open(const DeviceShape& shape, Behaviour behaviour)
{
    return open(describe(shape), std::move(behaviour));
}

bool ConformanceTest::open(const devices::Description& description, Behaviour behaviour)
{
    device = bus->plug(description, std::move(behaviour));
    const std::vector<Pipe> pipes = enumerate();
    // ASSERT_EQ cannot be used in a function that returns a value, hence the expectation followed
    // by a test of its own. On failure the device stays plugged and pipe keeps its earlier value.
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

Pipe ConformanceTest::plugAndOpen(const devices::Description& description, Behaviour behaviour,
                                  DeviceHandle* o_device)
{
    // Taken without a refresh, before plugging. Holding these handles also keeps the old pipes
    // alive, so a new pipe cannot get the address of an old one and be mistaken for it below.
    const std::vector<Pipe> before = manager->GetIoPipes();
    *o_device = bus->plug(description, std::move(behaviour));
    for (const Pipe& candidate : enumerate()) {
        const bool isNew = std::none_of(before.begin(), before.end(),
                                        [&](const Pipe& old) { return old.Get() == candidate.Get(); });
        if (isNew)
            return candidate;
    }
    ADD_FAILURE() << "the plugged device brought no pipe";
    return Pipe();
}

void ConformanceTest::detach()
{
    // The manager finds the pipe by its address, so this must come before the handle is dropped.
    manager->RemoveIoPipe(pipe.Get());
    pipe = Pipe();
}

Exchange ConformanceTest::exchange(const Pipe& target, const Packets& write, const Packets& read,
                                   std::int32_t timeoutOverride)
{
    const Duration start = bus->now();
    Exchange done = conformance::exchange(*target.Get(), write, read, timeoutOverride);
    done.elapsed = bus->now() - start;
    return done;
}

std::optional<Bytes> ConformanceTest::poll(const Pipe& target)
{
    // A single buffer of exactly one input report, the size ContinuousRead fills.
    const Packets packet(1, static_cast<std::size_t>(target->GetInputReportSize()));
    if (!conformance::poll(*target.Get(), packet))
        return std::nullopt;
    return packet.contents(0);
}

std::vector<Bytes> ConformanceTest::takePackets(const Pipe& target, std::size_t limit)
{
    std::vector<Bytes> packets;
    // Starts at the current time, so a stream that is silent from the beginning ends after one
    // input delay too.
    Duration lastPacket = bus->now();
    while (packets.size() < limit) {
        if (std::optional<Bytes> packet = poll(target)) {
            packets.push_back(std::move(*packet));
            lastPacket = bus->now();
        } else if (bus->now() - lastPacket >= bus->inputDelay()) {
            break;
        }
    }
    return packets;
}

std::vector<std::uint32_t> ConformanceTest::take(const Pipe& target, std::size_t limit)
{
    std::vector<std::uint32_t> numbers;
    for (const Bytes& packet : takePackets(target, limit))
        numbers.push_back(testsupport::numberOf(packet.data()));
    return numbers;
}

void ConformanceTest::expectElapsed(Duration elapsed, Duration earliest, Duration latest)
{
    using Milliseconds = std::chrono::duration<double, std::milli>;
    // Only the upper bound gets the tolerance: with latest 110 ms and a tolerance of 20 ms, 130 ms
    // passes, but ending even slightly before earliest fails.
    const Duration limit = latest + bus->timingTolerance();
    EXPECT_GE(elapsed, earliest) << Milliseconds(elapsed).count() << " ms, earlier than "
                                 << Milliseconds(earliest).count() << " ms";
    EXPECT_LE(elapsed, limit) << Milliseconds(elapsed).count() << " ms, later than "
                              << Milliseconds(limit).count() << " ms";
}

void ConformanceTest::expectExchangeWorks(const Pipe& target, DeviceHandle source)
{
    const std::size_t size = static_cast<std::size_t>(target->GetInputReportSize());
    const testsupport::Bytes reply = testsupport::report(size, 0x5A);
    // Sent before the read starts, so the exchange, which writes nothing, has a report to collect.
    bus->sendInput(source, reply);
    const Packets read(1, size);
    const Exchange done = exchange(target, Packets(0, 0), read);
    EXPECT_TRUE(done.result) << "the pipe does not work again";
    EXPECT_EQ(done.count, 1);
    EXPECT_EQ(read.contents(0), reply);
}

void ConformanceTest::sendNumbered(DeviceHandle source, const Pipe& target, std::uint32_t first,
                                   std::size_t count)
{
    // The size comes from the target, so source must be the device behind that pipe. First 5 and
    // count 3 send 5, 6 and 7.
    const std::size_t size = static_cast<std::size_t>(target->GetInputReportSize());
    for (std::size_t i = 0; i < count; ++i)
        bus->sendInput(source, testsupport::numberedReport(size, first + static_cast<std::uint32_t>(i)));
}

void ConformanceTest::expectFreshStream(const Pipe& target, DeviceHandle source,
                                        std::uint32_t firstUntaken)
{
    ASSERT_TRUE(target->StartContinuousRead());
    // Must exceed every number the test has sent, since it has to arrive last in a strictly rising
    // sequence.
    const std::uint32_t marker = 100000;
    sendNumbered(source, target, marker, 1);
    const std::vector<std::uint32_t> numbers = take(target);
    // Stops here because back() on an empty vector is undefined.
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers.back(), marker);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        // Gaps are allowed, repeats are not: with firstUntaken 7, the numbers 7, 9, 100000 pass,
        // while a 6 or a second 7 fails.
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
    // The common part is compared before the lengths, so the message names the first wrong packet.
    // With first 3 and count 3, {3, 5} reports packet 1 as 5 instead of 4, and {3, 4} reports 2
    // packets instead of 3.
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
