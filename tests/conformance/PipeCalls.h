// The calls a test makes of a pipe and its manager, through AIoPipe and
// AIoPipeManager alone, each checked for what every call must keep whatever it
// answers: nothing written outside the caller's packets, the packet count as
// the contract gives it, a packet left alone when none is handed out. The
// conformance suite states its behaviours with them, and each back end's own
// tests and sweeps make their calls through them too.
//
// exchange and poll allocate nothing on their way to the pipe and back, so
// that a test can make them inside a scope that counts the product's
// allocations.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/IoPipeManager.h"
#include "tests/support/Packets.h"

namespace conformance {

using Pipe = NVexmoorPointer::CSimpleRefPtr<AIoPipe>;
using testsupport::Packets;

// UpdateIoPipes, then GetIoPipes.
std::vector<Pipe> enumerate(AIoPipeManager& manager);

// What one WriteReadMultiplePackets call answered, and how long it took
// (when the caller timed it).
struct Exchange {
    bool result = false;
    std::int32_t count = -1;
    std::chrono::nanoseconds elapsed{};
};

// One WriteReadMultiplePackets call. Fails the test if it wrote outside a
// packet, or a count other than read.count() on true and 0 on false.
Exchange exchange(AIoPipe& pipe, const Packets& write, const Packets& read, std::int32_t timeoutOverride);

// One ContinuousRead into the first buffer of `packet`, which it fills with
// kUntouched first; whether a packet came. Fails the test if the call wrote
// outside the buffer, or into it without handing a packet out.
constexpr std::uint8_t kUntouched = 0xEE;
bool poll(AIoPipe& pipe, const Packets& packet);

// Takes packets from the pipe's stream until `limit` have come or a poll
// finds none; their numbers (testsupport::numberOf). The default limit lies
// far above what any test sends, so that a pipe that never runs dry cannot
// hang a test.
constexpr std::size_t kTakeLimit = 10000;
std::vector<std::uint32_t> take(AIoPipe& pipe, std::size_t limit = kTakeLimit);

}  // namespace conformance
