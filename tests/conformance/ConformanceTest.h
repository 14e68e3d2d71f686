// The ground every conformance test stands on: a fresh bus and manager per
// test, the exchange and stream helpers the behaviours are stated with, and a
// TearDown that requires the back end to have given everything back once the
// pipes and the manager are gone.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "tests/conformance/TestBus.h"
#include "tests/support/Packets.h"
#include "tests/support/Reports.h"

namespace conformance {

using namespace std::chrono_literals;
using Pipe = NVexmoorPointer::CSimpleRefPtr<AIoPipe>;
using testsupport::Packets;

// The longest a pipe may take to end a read it has given up (an abort and the
// wait for its completion), after a time limit or a failed write.
constexpr Duration kAbortWait = 100ms;
// How long ContinuousRead lets input arrive when the ring is empty.
constexpr Duration kPollWait = 10ms;

// A device of the first supported model: interrupt IN and OUT of 64 bytes.
DeviceShape interruptShape();
// A device of the first supported model without an interrupt OUT endpoint,
// so output goes as SET_REPORT: 8-byte control pipe, 64-byte IN endpoint,
// which makes 8-byte output and 16-byte input reports.
DeviceShape setReportShape();

const char* nameOf(OutputRoute route);
void PrintTo(OutputRoute route, std::ostream* os);

Behaviour silent();
Behaviour echo(Duration latency);
Behaviour stream(Duration interval, std::uint64_t count);

// What one WriteReadMultiplePackets call answered, and how long it took.
struct Exchange {
    bool result = false;
    std::int32_t count = -1;
    Duration elapsed{};
};

class ConformanceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // UpdateIoPipes, then GetIoPipes.
    std::vector<Pipe> enumerate();

    // Plugs a device into an otherwise empty bus, enumerates and keeps the
    // device in `device` and its pipe in `pipe`; false unless there is
    // exactly one pipe.
    bool open(const DeviceShape& shape, const Behaviour& behaviour);

    Exchange exchange(const Pipe& target, const Packets& write, const Packets& read,
                      std::int32_t timeoutOverride = 0);

    // The wait ended no earlier than `earliest`, exactly, and no later than
    // `latest` (plus the bus's tolerance on a real clock).
    void expectElapsed(Duration elapsed, Duration earliest, Duration latest);

    // The pipe still carries a report from the device, after whatever failed
    // before: a report the device sends now is what a one-packet read gets.
    void expectExchangeWorks(const Pipe& target, DeviceHandle source);

    // Queues `count` reports numbered from `first` on the device.
    void sendNumbered(DeviceHandle source, const Pipe& target, std::uint32_t first,
                      std::size_t count);
    // Takes packets from the pipe's stream until `limit` have come or a poll
    // finds none; returns their numbers. Fails the test if a read wrote
    // outside its packet. The default limit lies far above what any test
    // sends, so that a pipe that never runs dry cannot hang the suite.
    std::vector<std::uint32_t> take(const Pipe& target, std::size_t limit = 10000);

    // A stream started now hands out nothing the pipe (or the one before it
    // on the same interface) handed out already, numbered below
    // `firstUntaken`: what the device still holds may come, in order, then
    // the report sent now. Stops the stream again.
    void expectFreshStream(const Pipe& target, DeviceHandle source, std::uint32_t firstUntaken);

    std::unique_ptr<TestBus> bus;
    std::unique_ptr<AIoPipeManager> manager;
    DeviceHandle device = -1;
    Pipe pipe;
};

// first, first + 1, ... : `count` numbers, each once, in order.
::testing::AssertionResult IsConsecutive(const std::vector<std::uint32_t>& numbers,
                                         std::uint32_t first, std::size_t count);

}  // namespace conformance
