// The write-read transaction: what the device receives, how replies fill the
// read packets, its time limits, and its failures, after each of which the
// pipe works again.
#include <algorithm>
#include <ostream>
#include <string>

#include "tests/conformance/ConformanceTest.h"

namespace conformance {
namespace {

using testsupport::Bytes;
using testsupport::report;
using testsupport::reports;

// Gives the size in the type that Packets and Bytes are built with. The tests ask the pipe because
// the size depends on the shape: by the pieces table at the end, 64 for the interrupt shape and 16
// for the SET_REPORT one. The handle must not be null.
std::size_t inputSizeOf(const Pipe& pipe)
{
    return static_cast<std::size_t>(pipe->GetInputReportSize());
}

std::size_t outputSizeOf(const Pipe& pipe)
{
    return static_cast<std::size_t>(pipe->GetOutputReportSize());
}

class TransactionTest : public ConformanceTest {};

// --- Both output routes -----------------------------------------------------------------

struct RouteCase {
    const char* name;
    DeviceShape shape;
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class RouteTest : public ConformanceTest, public ::testing::WithParamInterface<RouteCase> {
protected:
    // Overrides the fixture's SetUp, so it has to call it itself. If opening fails here, the fatal
    // failure keeps the test body from running with no pipe.
    void SetUp() override
    {
        ConformanceTest::SetUp();
        ASSERT_TRUE(open(GetParam().shape, silent()));
    }

    // The device received exactly `sent`, each packet as one output report
    // over the device's route.
    void expectReceived(const std::vector<Bytes>& sent)
    {
        const std::vector<ReceivedOutput> outputs = bus->outputsReceived(device);
        ASSERT_EQ(outputs.size(), sent.size());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            SCOPED_TRACE("output " + std::to_string(i));
            EXPECT_EQ(outputs[i].data, sent[i]);
            EXPECT_EQ(outputs[i].route, GetParam().shape.route);
            if (outputs[i].route != OutputRoute::SetReport)
                continue;
            // Host to device, class, interface; SET_REPORT of output report 0
            // on interface 0, one whole output report long.
            EXPECT_EQ(outputs[i].setup.bmRequestType, 0x21);
            EXPECT_EQ(outputs[i].setup.bRequest, 9);
            EXPECT_EQ(outputs[i].setup.wValue, 0x0200);
            EXPECT_EQ(outputs[i].setup.wIndex, 0);
            EXPECT_EQ(outputs[i].setup.wLength, outputSizeOf(pipe));
        }
    }
};

TEST_P(RouteTest, WriteOnlySendsEveryPacketInOrder)
{
    const Packets write(reports(3, outputSizeOf(pipe), 1));
    const Exchange done = exchange(pipe, write, Packets(0, 0));
    EXPECT_TRUE(done.result);
    // The count is of packets read, not written, so three packets sent leave it at 0.
    EXPECT_EQ(done.count, 0);
    expectElapsed(done.elapsed, 0ms, 0ms);
    expectReceived(write.all());
}

TEST_P(RouteTest, RepliesFillTheReadPacketsInOrder)
{
    // Three replies against two writes: how many packets are read does not depend on how many are
    // sent.
    const std::vector<Bytes> replies = reports(3, inputSizeOf(pipe), 100);
    // The reports are queued on the device before the transaction starts, which is why it must
    // finish below without any waiting.
    for (const Bytes& reply : replies)
        bus->sendInput(device, reply);
    const Packets write(reports(2, outputSizeOf(pipe), 1));
    const Packets read(3, inputSizeOf(pipe));
    const Exchange done = exchange(pipe, write, read);
    EXPECT_TRUE(done.result);
    EXPECT_EQ(done.count, 3);
    EXPECT_EQ(read.all(), replies);
    expectElapsed(done.elapsed, 0ms, 0ms);
    expectReceived(write.all());
}

TEST_P(RouteTest, FailedWriteOfAWriteOnlyTransactionSendsNoMore)
{
    const Packets write(reports(3, outputSizeOf(pipe), 1));
    // Of three packets the first arrives, the second is refused and so not listed by the bus, and
    // the third must not be sent at all. The device therefore ends up with packet 0 alone.
    bus->failOutput(device, 2);
    const Exchange done = exchange(pipe, write, Packets(0, 0));
    EXPECT_FALSE(done.result);
    EXPECT_EQ(done.count, 0);
    expectReceived({write.contents(0)});
    expectExchangeWorks(pipe, device);
}

TEST_P(RouteTest, FailedWriteSendsNoMoreAndAbortsTheRead)
{
    const Packets write(reports(3, outputSizeOf(pipe), 1));
    // The 0xAA fill makes a packet that was left alone differ from one that was cleared or written
    // to.
    const Packets read(2, inputSizeOf(pipe), 0xAA);
    bus->failOutput(device, 2);
    // The device stays silent, so a pipe that kept waiting after the refused write would use up
    // the whole 1000 ms. The check below leaves just kAbortWait for ending the read.
    const Exchange done = exchange(pipe, write, read, 1000);
    EXPECT_FALSE(done.result);
    EXPECT_EQ(done.count, 0);
    expectElapsed(done.elapsed, 0ms, kAbortWait);
    expectReceived({write.contents(0)});
    EXPECT_EQ(read.all(), std::vector<Bytes>(2, Bytes(inputSizeOf(pipe), 0xAA)));
    expectExchangeWorks(pipe, device);
}

TEST_P(RouteTest, UnplugWhileWaitingFailsAtOnce)
{
    // Taken before the unplug is scheduled, as the 20 ms run from that call and not from the start
    // of the transaction, which begins a little later on a real clock.
    const Duration unplugScheduled = bus->now();
    bus->unplugAfter(device, 20ms);
    const Packets write(1, outputSizeOf(pipe));
    const Exchange done = exchange(pipe, write, Packets(1, inputSizeOf(pipe)), 1000);
    EXPECT_FALSE(done.result);
    EXPECT_EQ(done.count, 0);
    expectElapsed(bus->now() - unplugScheduled, 20ms, 20ms + kAbortWait);
    // The packet went out before the device was unplugged, so it counts as received although the
    // transaction failed.
    expectReceived(write.all());

    // After this enumeration the pipe is no longer listed; the fixture's handle keeps the object
    // alive for the calls below.
    EXPECT_TRUE(enumerate().empty());
    // Later transactions on the held pipe fail without waiting.
    const Exchange later = exchange(pipe, write, Packets(1, inputSizeOf(pipe)), 1000);
    EXPECT_FALSE(later.result);
    expectElapsed(later.elapsed, 0ms, kAbortWait);
    // A write with nothing to read must fail too, not just one that would wait for a reply.
    EXPECT_FALSE(exchange(pipe, write, Packets(0, 0)).result);
}

INSTANTIATE_TEST_SUITE_P(Routes, RouteTest,
                         ::testing::Values(RouteCase{"InterruptOut", interruptShape()},
                                           RouteCase{"SetReport", setReportShape()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransactionTest, BothListsEmptySucceedWithoutTraffic)
{
    ASSERT_TRUE(open(interruptShape(), echo(0ms)));
    // Nothing to send and nothing to wait for counts as complete: the result is true with a count
    // of 0.
    const Exchange done = exchange(pipe, Packets(0, 0), Packets(0, 0));
    EXPECT_TRUE(done.result);
    EXPECT_EQ(done.count, 0);
    expectElapsed(done.elapsed, 0ms, 0ms);
    EXPECT_TRUE(bus->outputsReceived(device).empty());
}

TEST_F(TransactionTest, EmptyWriteListWaitsForTheReplySendingNothing)
{
    // The one report comes 30 ms after plugging in.
    const Duration plugged = bus->now();
    ASSERT_TRUE(open(interruptShape(), stream(30ms, 1)));
    const Packets read(1, 64);
    const Exchange done = exchange(pipe, Packets(0, 0), read);
    EXPECT_TRUE(done.result);
    EXPECT_EQ(done.count, 1);
    // A streaming device puts its sequence number in each report, so 0 shows that this is its
    // first one.
    EXPECT_EQ(testsupport::numberOf(read.data(0)), 0u);
    expectElapsed(bus->now() - plugged, 30ms, 30ms);
    EXPECT_TRUE(bus->outputsReceived(device).empty());
}

TEST_F(TransactionTest, TransactionEndsAsSoonAsEveryReplyIsIn)
{
    // The delay runs for each output by itself. Three packets sent together all come back after
    // about 30 ms, not 90, and the call must return then.
    ASSERT_TRUE(open(interruptShape(), echo(30ms)));
    const Packets write(reports(3, 64, 1));
    const Packets read(3, 64);
    const Exchange done = exchange(pipe, write, read);
    EXPECT_TRUE(done.result);
    EXPECT_EQ(done.count, 3);
    EXPECT_EQ(read.all(), write.all());
    expectElapsed(done.elapsed, 30ms, 30ms);
}

TEST_F(TransactionTest, FailedInputTransferFailsTheTransactionAtOnce)
{
    ASSERT_TRUE(open(interruptShape(), silent()));
    // Set after opening and before the transaction, so that the read the transaction starts is the
    // one that fails.
    bus->failNextInputTransfer(device);
    const Packets read(1, 64, 0xAA);
    const Exchange done = exchange(pipe, Packets(1, 64), read, 1000);
    EXPECT_FALSE(done.result);
    EXPECT_EQ(done.count, 0);
    expectElapsed(done.elapsed, 0ms, kAbortWait);
    EXPECT_EQ(read.contents(0), Bytes(64, 0xAA));
    expectExchangeWorks(pipe, device);
}

// --- Time limits ----------------------------------------------------------------------

struct LimitCase {
    const char* name;
    // Used for both directions: so many 64-byte packets are written, and the echo has to fill as
    // many read packets.
    std::size_t expected;
    // In milliseconds; 0 selects the default limit.
    std::int32_t timeoutOverride;
    // The limit the case must show. The default grows with the packets, 2000 + 10 × 100 = 3000 ms
    // for ten, while an override is taken as it is: 40 ms for one packet and for ten.
    Duration limit;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

// A reply just inside the limit is counted, one just outside it is not: so
// the limit is pinned from both sides, whatever time the pipe then takes to
// end the read it gave up. "Just" is 1 ms on a virtual clock. On a real
// clock the reply that must count comes half the limit early, so that a
// loaded machine still delivers it in time, and the one that must not comes
// a whole tolerance late.
class LimitTest : public ConformanceTest, public ::testing::WithParamInterface<LimitCase> {
protected:
    Duration earlyBy() { return std::min<Duration>(1ms + bus->timingTolerance(), GetParam().limit / 2); }
    Duration lateBy() { return 1ms + bus->timingTolerance(); }
};

TEST_P(LimitTest, ReplyJustBeforeTheLimitIsCounted)
{
    const LimitCase& c = GetParam();
    ASSERT_TRUE(open(interruptShape(), echo(c.limit - earlyBy())));
    const Packets write(reports(c.expected, 64, 1));
    const Packets read(c.expected, 64);
    const Exchange done = exchange(pipe, write, read, c.timeoutOverride);
    EXPECT_TRUE(done.result);
    EXPECT_EQ(done.count, static_cast<std::int32_t>(c.expected));
    EXPECT_EQ(read.all(), write.all());
    expectElapsed(done.elapsed, c.limit - earlyBy(), c.limit - earlyBy());
}

TEST_P(LimitTest, ReplyJustAfterTheLimitFailsTheTransactionLeavingThePacketsAlone)
{
    const LimitCase& c = GetParam();
    ASSERT_TRUE(open(interruptShape(), echo(c.limit + lateBy())));
    const Packets read(c.expected, 64, 0xAA);
    const Exchange done = exchange(pipe, Packets(reports(c.expected, 64, 1)), read, c.timeoutOverride);
    EXPECT_FALSE(done.result);
    EXPECT_EQ(done.count, 0);
    expectElapsed(done.elapsed, c.limit, c.limit + kAbortWait);
    EXPECT_EQ(read.all(), std::vector<Bytes>(c.expected, Bytes(64, 0xAA)));
}

// The defaults are 2000 ms plus 100 ms per expected packet; on a real clock
// these are the suite's only long waits. The override lies below both by more
// than a real clock's tolerance, and half of it is room enough for a reply
// on a loaded machine.
INSTANTIATE_TEST_SUITE_P(
    Limits, LimitTest,
    ::testing::Values(LimitCase{"DefaultForOnePacket", 1, 0, 2100ms},
                      LimitCase{"DefaultForTenPackets", 10, 0, 3000ms},
                      LimitCase{"OverrideForOnePacket", 1, 400, 400ms},
                      LimitCase{"OverrideForTenPackets", 10, 400, 400ms}),
    [](const auto& info) { return std::string(info.param.name); });

// Part of the reply arrives, or none, then nothing: the transaction fails at
// its limit, and what arrived is not counted for the next one.
struct PartialCase {
    const char* name;
    std::size_t expected;
    // The sum must stay below `expected` × 64, or the transaction would succeed: 0 of 64 bytes,
    // 128 of 192, 32 of 64 and 96 of 128 in the cases below.
    std::vector<std::size_t> sent;  // the sizes of the reports the device sends
};

void PrintTo(const PartialCase& c, std::ostream* os) { *os << c.name; }

class PartialReplyTest : public ConformanceTest, public ::testing::WithParamInterface<PartialCase> {};

TEST_P(PartialReplyTest, FailsAtTheLimitAndLeavesNothingForTheNext)
{
    const PartialCase& c = GetParam();
    ASSERT_TRUE(open(interruptShape(), silent()));
    for (std::size_t size : c.sent)
        bus->sendInput(device, report(size, 1));
    const Packets read(c.expected, 64, 0xAA);
    const Exchange done = exchange(pipe, Packets(0, 0), read, 40);
    EXPECT_FALSE(done.result);
    EXPECT_EQ(done.count, 0);
    expectElapsed(done.elapsed, 40ms, 40ms + kAbortWait);
    // Packets that did arrive whole are not handed out either. In TwoOfThree 128 bytes came in,
    // yet all three packets keep their fill.
    EXPECT_EQ(read.all(), std::vector<Bytes>(c.expected, Bytes(64, 0xAA)));
    // Bytes kept from the failed transaction would end up at the front of this one's reply.
    expectExchangeWorks(pipe, device);
}

INSTANTIATE_TEST_SUITE_P(Replies, PartialReplyTest,
                         ::testing::Values(PartialCase{"NothingAtAll", 1, {}},
                                           PartialCase{"TwoOfThree", 3, {64, 64}},
                                           PartialCase{"HalfOfOne", 1, {32}},
                                           PartialCase{"OneAndAHalfOfTwo", 2, {64, 32}}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Replies in pieces ------------------------------------------------------------------

// The device sends the reply bytes as short reports; the transaction gathers
// them and splits them into packets by position.
struct PiecesCase {
    const char* name;
    DeviceShape shape;
    std::size_t expected;
    // Sizes of the reports sent, in order. They must add up to `expected` times the pipe's input
    // size, which the test asserts before it starts.
    std::vector<std::size_t> pieces;
};

void PrintTo(const PiecesCase& c, std::ostream* os) { *os << c.name; }

class PiecesTest : public ConformanceTest, public ::testing::WithParamInterface<PiecesCase> {};

TEST_P(PiecesTest, ShortTransfersAreGatheredInArrivalOrder)
{
    const PiecesCase& c = GetParam();
    ASSERT_TRUE(open(c.shape, silent()));
    const std::size_t size = inputSizeOf(pipe);
    // The whole reply is made as one run of bytes and then cut up, so each packet's expected
    // content can be found by its position alone.
    const Bytes all = report(c.expected * size, 1);
    std::size_t offset = 0;
    for (std::size_t piece : c.pieces) {
        bus->sendInput(device, Bytes(all.begin() + static_cast<std::ptrdiff_t>(offset),
                                     all.begin() + static_cast<std::ptrdiff_t>(offset + piece)));
        offset += piece;
    }
    // A sum that is off is a mistake in the table. Stopping here keeps it from looking like a pipe
    // that timed out or lost bytes.
    ASSERT_EQ(offset, all.size()) << "the pieces make up the whole reply";

    const Packets read(c.expected, size);
    const Exchange done = exchange(pipe, Packets(1, outputSizeOf(pipe)), read);
    EXPECT_TRUE(done.result);
    EXPECT_EQ(done.count, static_cast<std::int32_t>(c.expected));
    for (std::size_t i = 0; i < c.expected; ++i) {
        // Packet i holds the `size` bytes from i × `size` on, wherever the device's own report
        // boundaries fell.
        const auto first = all.begin() + static_cast<std::ptrdiff_t>(i * size);
        EXPECT_EQ(read.contents(i), Bytes(first, first + static_cast<std::ptrdiff_t>(size))) << i;
    }
    // All pieces were queued beforehand, so gathering them takes no waiting, however many there
    // are.
    expectElapsed(done.elapsed, 0ms, 0ms);
}

// PiecesAcrossPackets has boundaries that do not line up with the packets. Packet 0 takes the
// first piece and 24 bytes of the second; packet 1 the other 16, the third piece and 8 bytes of
// the fourth; packet 2 the remaining 32 and the last piece. In the SET_REPORT case four pieces of
// 8 make two packets of 16.
INSTANTIATE_TEST_SUITE_P(
    Pieces, PiecesTest,
    ::testing::Values(PiecesCase{"OnePacketInTwo", interruptShape(), 1, {10, 54}},
                      PiecesCase{"TwoPacketsInFour", interruptShape(), 2, {40, 24, 40, 24}},
                      PiecesCase{"PiecesAcrossPackets", interruptShape(), 3, {40, 40, 40, 40, 32}},
                      PiecesCase{"SetReportDeviceInHalves", setReportShape(), 2, {8, 8, 8, 8}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace conformance
