/*
 * Wraps the pipe and manager calls with checks that hold whatever the call answers. The checks are
 * non-fatal, so each helper still returns the pipe's own answer for the test to judge. A take is a
 * run of polls into one reused buffer, which poll refills with its marker byte before each read.
 */
#include "tests/conformance/PipeCalls.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace conformance {

std::vector<Pipe> enumerate(AIoPipeManager& manager)
{
    manager.UpdateIoPipes();
    return manager.GetIoPipes();
}

Exchange exchange(AIoPipe& pipe, const Packets& write, const Packets& read, std::int32_t timeoutOverride)
{
    Exchange done;
    done.result = pipe.WriteReadMultiplePackets(write.list(), read.list(), &done.count, timeoutOverride);
    // The count starts at -1, so a call that never sets it fails here even when it answers false.
    // With two read packets, 2 is expected on true and 0 on false.
    EXPECT_EQ(done.count, done.result ? static_cast<std::int32_t>(read.count()) : 0)
        << "the packet count of a call that answered " << done.result;
    EXPECT_TRUE(read.guardsIntact()) << "a read packet was written outside its bounds";
    EXPECT_TRUE(write.guardsIntact()) << "a write packet was written outside its bounds";
    return done;
}

bool poll(AIoPipe& pipe, const Packets& packet)
{
    unsigned char* const data = packet.data(0);
    const std::size_t size = static_cast<std::size_t>(pipe.GetInputReportSize());
    std::fill(data, data + size, kUntouched);
    const bool got = pipe.ContinuousRead(data);
    EXPECT_TRUE(packet.guardsIntact()) << "a read wrote outside its packet";
    if (!got) {
        EXPECT_TRUE(std::all_of(data, data + size, [](unsigned char byte) { return byte == kUntouched; }))
            << "no packet came, yet the caller's packet was written";
    }
    return got;
}

std::vector<std::uint32_t> take(AIoPipe& pipe, std::size_t limit)
{
    const Packets packet(1, static_cast<std::size_t>(pipe.GetInputReportSize()));
    std::vector<std::uint32_t> numbers;
    // The limit is tested first, so reaching it makes no further poll that would remove another
    // packet.
    while (numbers.size() < limit && poll(pipe, packet))
        numbers.push_back(testsupport::numberOf(packet.data(0)));
    return numbers;
}

}  // namespace conformance
