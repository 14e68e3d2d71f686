// Devices that misbehave: reports shorter or longer than a packet, empty
// ones, reports cut into small transfers, error completions, answers that
// come late, never or unasked. Whatever the device does, the caller's buffers
// are never written beyond one report, the result is the one the bytes on the
// bus call for, and the platform gets everything back.
#include <functional>
#include <string>

#include "tests/osx/SimulatedPipeTest.h"

namespace reliability {
namespace {

using namespace osxtest;

Bytes pattern(std::size_t size, std::uint8_t first)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

Bytes joined(const Bytes& a, const Bytes& b)
{
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

Bytes head(const Bytes& bytes, std::size_t size)
{
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

struct HostileCase {
    const char* name;
    std::function<std::shared_ptr<sim::DeviceBehaviour>()> behaviour;
    std::function<void(sim::DeviceId)> misbehave;  // faults set before the exchange
    std::size_t writes;
    std::size_t reads;
    std::int32_t timeoutMillis;
    bool result;
    std::vector<Bytes> packets;  // what the read packets hold on success
    sim::Duration elapsed;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileTransactionTest : public SimulatedPipeTest,
                               public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileTransactionTest, AnswersByTheBytesOnTheBusWithinOneReport)
{
    const HostileCase& c = GetParam();
    ASSERT_TRUE(open(supportedEcho64(), c.behaviour()));
    c.misbehave(deviceId());
    const Packets read(c.reads, 64, 0xEE);
    const Exchange done = exchange(pipe, Packets(reports(c.writes, 64, 1)), read, c.timeoutMillis);
    EXPECT_EQ(done.result, c.result);
    if (c.result) {
        EXPECT_EQ(read.all(), c.packets);
    }
    EXPECT_EQ(done.elapsed.count(), c.elapsed.count()) << "nanoseconds waited";
    EXPECT_EQ(sim::outstandingReads(), 0u);
    EXPECT_EQ(sim::sourcesOnRunLoops(), 0u);
}

const auto noFault = [](sim::DeviceId) {};
const auto echo = [] { return sim::echo(1ms); };
std::function<std::shared_ptr<sim::DeviceBehaviour>()> replying(std::vector<Bytes> reports)
{
    return [reports] { return sim::scriptedReplies({reports}, 1ms); };
}

const Bytes A = pattern(32, 0x10), B = pattern(32, 0x30), C = pattern(32, 0x50),
            D = pattern(32, 0x70), R1 = pattern(64, 0x90), R2 = pattern(64, 0xC0),
            Long = pattern(150, 0x01);

INSTANTIATE_TEST_SUITE_P(
    Devices, HostileTransactionTest,
    ::testing::Values(
        HostileCase{"ShortReportsFillOnePacketAfterAnother", replying({A, B, C, D}), noFault, 1,
                    2, 0, true, {joined(A, B), joined(C, D)}, 1ms},
        HostileCase{"ShortReportsIntoASinglePacket", replying({A, B}), noFault, 1, 1, 0, true,
                    {joined(A, B)}, 1ms},
        HostileCase{"EmptyReportsCarryNothing", replying({{}, R1, {}, R2}), noFault, 1, 2, 0,
                    true, {R1, R2}, 1ms},
        HostileCase{"ReportLongerThanTheReadTakesOnlyThePacket", replying({Long}), noFault, 1, 1,
                    0, true, {head(Long, 64)}, 1ms},
        HostileCase{"ReportLongerThanSeveralPackets", replying({Long}), noFault, 1, 2, 0, true,
                    {head(Long, 64), Bytes(Long.begin() + 64, Long.begin() + 128)}, 1ms},
        HostileCase{"TooFewBytesTimesOut", replying({A, B, C}), noFault, 1, 2, 0, false, {},
                    2200ms + 100ms},
        HostileCase{"ReportsInEightByteTransfers", echo,
                    [](sim::DeviceId d) { sim::splitInputReports(d, 8); }, 3, 3, 0, true,
                    reports(3, 64, 1), 1ms},
        HostileCase{"TransfersEndingShort", echo,
                    [](sim::DeviceId d) { sim::endTransfersShort(d, 10, 5); }, 2, 2, 0, true,
                    reports(2, 64, 1), 1ms},
        HostileCase{"ErrorCompletionAtOnce", echo,
                    [](sim::DeviceId d) { sim::failTransfers(d, kIOReturnError); }, 2, 2, 0,
                    false, {}, 0ms},
        HostileCase{"ErrorCompletionPartWay", echo,
                    [](sim::DeviceId d) { sim::failTransfers(d, kIOReturnError, 32); }, 2, 2, 0,
                    false, {}, 1ms},
        // The request for the rest of a short transfer is refused: nothing
        // is outstanding, so the time limit ends the exchange without an abort.
        HostileCase{"ContinuationRefused", echo,
                    [](sim::DeviceId d) {
                        sim::endTransfersShort(d, 32);
                        sim::failCall("ReadPipeAsync", kIOReturnNoResources, 2);
                    },
                    1, 1, 0, false, {}, 2100ms},
        HostileCase{"NoAnswer", [] { return sim::silent(); }, noFault, 1, 1, 0, false, {},
                    2100ms + 100ms},
        HostileCase{"AnswerAfterTheTimeLimit", [] { return sim::echo(2150ms); }, noFault, 1, 1,
                    0, false, {}, 2100ms + 100ms},
        // A negative limit from the caller: no wait for input at all, then
        // the wait for the aborted read.
        HostileCase{"NegativeTimeLimit", echo, noFault, 1, 1, -1, false, {}, 100ms},
        HostileCase{"InputNobodyAskedForIsTakenAsTheAnswer", echo,
                    [](sim::DeviceId d) { sim::sendInput(d, pattern(64, 0xE0)); }, 1, 1, 0,
                    true, {pattern(64, 0xE0)}, 0ms}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// The aborted read's completion comes after the pipe stopped waiting for it:
// it must count neither as data nor as an error of the next exchange.
class LateCompletionTest : public SimulatedPipeTest {};

TEST_F(LateCompletionTest, AnAbortCompletionPastItsWaitDoesNotReachTheNextExchange)
{
    ASSERT_TRUE(open(supportedEcho64(), sim::silent()));
    sim::delayAbortCompletions(deviceId(), 150ms);
    const Exchange first = exchange(pipe, Packets(reports(1, 64, 1)), Packets(1, 64), 100);
    EXPECT_FALSE(first.result);
    EXPECT_EQ(first.elapsed.count(), sim::Duration(200ms).count());

    sim::setBehaviour(deviceId(), sim::echo(100ms));
    const Packets read(2, 64);
    const Exchange second = exchange(pipe, Packets(reports(2, 64, 0x40)), read);
    EXPECT_TRUE(second.result);
    EXPECT_EQ(read.all(), reports(2, 64, 0x40));
    EXPECT_EQ(second.elapsed.count(), sim::Duration(100ms).count());
}

struct HostileStreamCase {
    const char* name;
    std::uint32_t before;  // packets taken before the device misbehaves
    std::function<void(sim::DeviceId)> misbehave;
    bool ends;  // the stream ends early rather than delivering every packet asked for
};

void PrintTo(const HostileStreamCase& c, std::ostream* os) { *os << c.name; }

class HostileStreamTest : public SimulatedPipeTest,
                          public ::testing::WithParamInterface<HostileStreamCase> {};

// The ring hands out whole packets only, in the order they were sent, also
// when the stream ends in the middle of a report.
TEST_P(HostileStreamTest, HandsOutWholePacketsInOrder)
{
    constexpr std::uint32_t kAsked = 60;
    ASSERT_TRUE(open(supportedEcho64(), sim::stream(1ms, 64)));
    ASSERT_TRUE(pipe->StartContinuousRead());
    std::uint32_t taken = 0;
    bool ended = false;
    while (taken < kAsked && !ended) {
        if (taken == GetParam().before)
            GetParam().misbehave(deviceId());
        const std::optional<Bytes> packet = poll(pipe);
        ended = !packet;
        if (ended)
            break;
        EXPECT_TRUE(*packet == streamReport(taken, 64)) << "packet " << taken << " is not whole";
        ++taken;
    }
    EXPECT_EQ(ended, GetParam().ends) << taken << " packets taken";
    if (ended) {
        EXPECT_GE(taken, GetParam().before);
        EXPECT_FALSE(poll(pipe)) << "a packet after the stream ended";
    }
    EXPECT_TRUE(pipe->StopContinuousRead());
}

INSTANTIATE_TEST_SUITE_P(
    Devices, HostileStreamTest,
    ::testing::Values(
        HostileStreamCase{"Undisturbed", 0, [](sim::DeviceId) {}, false},
        HostileStreamCase{"ReportsInTwentyByteTransfers", 0,
                          [](sim::DeviceId d) { sim::splitInputReports(d, 20); }, false},
        HostileStreamCase{"TransfersEndingShort", 5,
                          [](sim::DeviceId d) { sim::endTransfersShort(d, 30, 25); }, false},
        // A quarter of a report arrives, then the request for the rest is
        // refused: that quarter stays in the ring and must never be handed out.
        HostileStreamCase{"ContinuationRefusedAfterAShortTransfer", 3,
                          [](sim::DeviceId d) {
                              sim::endTransfersShort(d, 16);
                              sim::failCall("ReadPipeAsync", kIOReturnNoResources, 1);
                          },
                          true},
        HostileStreamCase{"ErrorAtTheStartOfATransfer", 3,
                          [](sim::DeviceId d) { sim::failTransfers(d, kIOReturnError); }, true},
        // The error comes with the second quarter of a report: its first
        // quarter never makes a packet.
        HostileStreamCase{"ErrorPartWayThroughAReport", 3,
                          [](sim::DeviceId d) {
                              sim::splitInputReports(d, 16);
                              sim::failTransfers(d, kIOReturnError, 16);
                          },
                          true}),
    [](const ::testing::TestParamInfo<HostileStreamCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
}  // namespace reliability
