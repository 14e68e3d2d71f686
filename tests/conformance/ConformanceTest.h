// The ground every conformance test stands on: a fresh bus and manager per
// test, the exchange and stream helpers the behaviours are stated with, and a
// TearDown that requires the back end to have given everything back once the
// pipes and the manager are gone. A back end's own tests stand on it too,
// with the same bus.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "common/SupportedUsbDevices.h"
#include "tests/conformance/PipeCalls.h"
#include "tests/conformance/TestBus.h"
#include "tests/support/Packets.h"
#include "tests/support/Reports.h"

namespace conformance {

using namespace std::chrono_literals;

// The longest a pipe may take to end a read it has given up (an abort and the
// wait for its completion), after a time limit or a failed write.
constexpr Duration kAbortWait = 100ms;
// How long ContinuousRead lets input arrive when the ring is empty.
constexpr Duration kPollWait = 10ms;

// The USB shape of a test device. The interface the library uses is
// interface 0 of configuration 1; a device may carry a second interface,
// which must never get a pipe.
struct DeviceShape {
    std::uint16_t vendorId = static_cast<std::uint16_t>(g_SupportedUsbDevices[0].m_VendorId);
    std::uint16_t productId = static_cast<std::uint16_t>(g_SupportedUsbDevices[0].m_ProductId);
    std::uint8_t configurationValue = 1;  // of the device's only configuration
    bool hasInterruptIn = true;           // endpoint 0x81 on interface 0
    std::uint16_t inputMaxPacketSize = 64;
    OutputRoute route = OutputRoute::InterruptOut;
    std::uint16_t outputMaxPacketSize = 64;  // the interrupt OUT endpoint 0x02, if any
    std::uint16_t controlMaxPacketSize = 64;  // bMaxPacketSize0
    bool hasSecondInterface = false;          // interface 1, with the same endpoints
};

// The device of that shape: interrupt endpoints 0x81 and 0x02 on interface
// 0, 0x83 and 0x04 on interface 1, which comes first, so that a back end that
// took any interface would take it before interface 0.
devices::Description describe(const DeviceShape& shape);

// A device of the row-th supported model: interrupt IN and OUT of 64 bytes.
DeviceShape interruptShape(std::size_t row = 0);
// A device of the first supported model without an interrupt OUT endpoint,
// so output goes as SET_REPORT: 8-byte control pipe, 64-byte IN endpoint,
// which makes 8-byte output and 16-byte input reports.
DeviceShape setReportShape();

const char* nameOf(OutputRoute route);
void PrintTo(OutputRoute route, std::ostream* os);

using Behaviour = std::shared_ptr<devices::Behaviour>;

// Never sends input of its own (sendInput still works).
Behaviour silent();
// Each output report comes back as one input report after `latency`.
Behaviour echo(Duration latency);
// A 64-byte input report every `interval`, the first one interval after
// plugging, each starting with its 32-bit little-endian sequence number from
// 0; `count` reports in all (0: without end).
Behaviour stream(Duration interval, std::uint64_t count);

class ConformanceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

public:
    // Public, so that the states of a pipe a back end adds (PipeStates.h)
    // make the same calls.

    // UpdateIoPipes, then GetIoPipes.
    std::vector<Pipe> enumerate();

    // Plugs a device into an otherwise empty bus, enumerates and keeps the
    // device in `device` and its pipe in `pipe`; false unless there is
    // exactly one pipe.
    bool open(const DeviceShape& shape, Behaviour behaviour);
    bool open(const devices::Description& description, Behaviour behaviour);
    // Plugs a device of that shape into the bus.
    DeviceHandle plug(const DeviceShape& shape, Behaviour behaviour);
    // Plugs a device beside those there are and enumerates; the one new
    // pipe, or an empty handle after failing the test.
    Pipe plugAndOpen(const devices::Description& description, Behaviour behaviour, DeviceHandle* o_device);
    // Removes `pipe` from the manager and drops the handle, as a detach does.
    void detach();

    // One write-read (see PipeCalls.h), timed on the bus's clock.
    Exchange exchange(const Pipe& target, const Packets& write, const Packets& read,
                      std::int32_t timeoutOverride = 0);
    // One ContinuousRead (see PipeCalls.h); the packet handed out, if any.
    std::optional<Bytes> poll(const Pipe& target);
    // Takes packets from the pipe's stream until `limit` have come or none
    // has for the bus's input delay (one poll where input comes at once).
    std::vector<Bytes> takePackets(const Pipe& target, std::size_t limit = kTakeLimit);
    // The same, their numbers (testsupport::numberOf).
    std::vector<std::uint32_t> take(const Pipe& target, std::size_t limit = kTakeLimit);

    // The wait ended no earlier than `earliest`, exactly, and no later than
    // `latest` (plus the bus's tolerance on a real clock).
    void expectElapsed(Duration elapsed, Duration earliest, Duration latest);

    // The pipe still carries a report from the device, after whatever failed
    // before: a report the device sends now is what a one-packet read gets.
    void expectExchangeWorks(const Pipe& target, DeviceHandle source);

    // Queues `count` reports numbered from `first` on the device.
    void sendNumbered(DeviceHandle source, const Pipe& target, std::uint32_t first,
                      std::size_t count);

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
