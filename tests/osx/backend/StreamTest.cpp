// The continuous read: the ring, its requests, the poll and the stream's ends.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/osx/SimulatedPipeTest.h"
#include "tests/support/AllocationCounter.h"

namespace test {
namespace {

using namespace osxtest;
using namespace testsupport;

// The tests below count on this size: 1000 packets of 16 bytes make the ring of 16000 bytes.
constexpr std::size_t packetSize = 16;

sim::DeviceModel sixteenByteModel()
{
    return modelWith({sim::interruptIn(1, packetSize), sim::interruptOut(2, packetSize)});
}

class StreamTest : public SimulatedPipeTest {
protected:
    // Takes up to `count` packets, polling at most `polls` times, so that an
    // empty poll does not end it; their sequence numbers.
    std::vector<std::uint32_t> takeWithin(const Pipe& target, std::size_t count, std::size_t polls)
    {
        // The bound on polls keeps a silent or ended stream from looping forever. When it runs
        // out, the list comes back shorter than `count`, so a caller that indexes it has to check
        // its size first.
        std::vector<std::uint32_t> numbers;
        for (std::size_t i = 0; i < polls && numbers.size() < count; ++i) {
            if (const std::optional<Bytes> packet = poll(target))
                numbers.push_back(numberOf(packet->data()));
        }
        return numbers;
    }

    // The ring's requests since `mark`, as offsets from the lowest address seen.
    struct Request {
        std::uint64_t offset;
        std::uint64_t size;
    };
    std::vector<Request> requestsSince(std::size_t mark)
    {
        const std::vector<sim::Call> reads = callsNamed(sim::callsSince(mark), "ReadPipeAsync");
        // Starting from the largest value lets the first read set the base. The base is the ring's
        // start only if some read since the mark began there. With no read at all the list stays
        // empty and the base goes unused.
        std::uint64_t base = UINT64_MAX;
        for (const sim::Call& read : reads)
            base = std::min(base, read.number("buffer"));
        std::vector<Request> requests;
        for (const sim::Call& read : reads)
            requests.push_back({read.number("buffer") - base, read.number("size")});
        return requests;
    }
};

// --- The ring --------------------------------------------------------------------------

struct RingCase {
    const char* name;
    // An earlier transaction can leave a larger buffer to the ring: 1200 packets of 16 bytes give
    // 19200 bytes, more than the usual 16000, while 300 packets give 4800 and the ring keeps its
    // 16000.
    std::size_t earlierTransactionPackets;  // 0: none
    std::uint32_t chunkBytes;               // reports arrive in short transfers of this size; 0: whole
    std::uint64_t ringBytes;
    bool underrun = false;  // the platform reports each short transfer as kIOReturnUnderrun
};

void PrintTo(const RingCase& c, std::ostream* os) { *os << c.name; }

class RingTest : public StreamTest, public ::testing::WithParamInterface<RingCase> {};

TEST_P(RingTest, WrapsWithWholePacketsAndRequestsWithinIt)
{
    const RingCase& c = GetParam();
    // The echo answers the earlier transaction at once. The streaming behaviour replaces it only
    // afterwards, so the stream's numbers still begin at 0.
    const sim::DeviceId device = plug(sixteenByteModel(), sim::echo(0ms));
    pipe = openPipe(device);
    if (c.earlierTransactionPackets != 0) {
        const Packets packets(c.earlierTransactionPackets, packetSize);
        ASSERT_TRUE(exchange(pipe, packets, packets).result);
    }
    sim::setBehaviour(device, sim::stream(1ms, packetSize));
    sim::splitInputReports(device, c.chunkBytes);
    sim::reportShortReadsAsUnderrun(device, c.underrun);

    // Taken after the earlier transaction, whose reads are not the ring's and would spoil the
    // checks on size and offset below.
    const std::size_t mark = sim::mark();
    ASSERT_TRUE(pipe->StartContinuousRead());
    // Two full turns of the ring and 100 packets more: 2 * 16000 / 16 + 100 = 2100, or 2500 for
    // the ring of 19200 bytes. Ten times as many polls leave room for empty ones.
    const std::size_t wanted = 2 * c.ringBytes / packetSize + 100;
    EXPECT_TRUE(IsConsecutive(takeWithin(pipe, wanted, 10 * wanted), 0, wanted));
    EXPECT_TRUE(pipe->StopContinuousRead());

    std::uint64_t end = 0;
    bool wrapped = false;
    std::uint64_t previousEnd = 0;
    for (const Request& request : requestsSince(mark)) {
        EXPECT_LE(request.size, packetSize) << "never more than one packet";
        EXPECT_LE(request.offset + request.size, c.ringBytes) << "never past the end";
        // With reports split at 10 bytes, a slot takes two requests: 16 bytes at offset 0, of
        // which 10 arrive, then 6 bytes at offset 10. Both end at 16. Asking for 16 again at
        // offset 10 would run into the next slot.
        EXPECT_EQ((request.offset + request.size) % packetSize, 0u)
            << "each request ends on a packet boundary";
        // The first request has offset 0 too, but `previousEnd` is still 0 then, so it does not
        // pass for a wrap.
        if (request.offset < previousEnd && request.offset == 0)
            wrapped = true;
        previousEnd = request.offset + request.size;
        end = std::max(end, previousEnd);
    }
    // Together with the limit checked in the loop, this shows that the last slot is used as well,
    // so the ring has exactly the expected size.
    EXPECT_EQ(end, c.ringBytes);
    EXPECT_TRUE(wrapped);
}

INSTANTIATE_TEST_SUITE_P(
    Rings, RingTest,
    ::testing::Values(RingCase{"ThousandPackets", 0, 0, 16000},
                      RingCase{"ThousandPacketsInUnevenParts", 0, 10, 16000},
                      RingCase{"ThousandPacketsInUnevenPartsAsUnderruns", 0, 10, 16000, true},
                      RingCase{"EarlierTransactionsBuffer", 1200, 0, 19200},
                      RingCase{"SmallerEarlierTransactionKeepsThousand", 300, 0, 16000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamTest, PacketIsHandedOutOnlyOnceAllItsBytesArrived)
{
    // A packet that comes in two parts far apart, then a whole one.
    const Bytes whole = numberedReport(packetSize, 7);
    // The head holds 10 of the 16 bytes, so the slot lacks 6 until the tail comes.
    const Bytes head(whole.begin(), whole.begin() + 10);
    const Bytes tail(whole.begin() + 10, whole.end());
    const Bytes next = numberedReport(packetSize, 8);
    pipe = openPipe(
        plug(sixteenByteModel(), sim::timedReports({{1ms, head}, {50ms, tail}, {60ms, next}})));
    ASSERT_TRUE(pipe->StartContinuousRead());
    // Four polls end at 40 ms with only the head in; the fifth gets the tail at 50 ms.
    for (int attempt = 0; attempt < 4; ++attempt)
        EXPECT_FALSE(poll(pipe)) << "poll " << attempt;
    // The fifth poll starts at 40 ms, and its 10 ms end just as the tail arrives, which still
    // counts.
    EXPECT_EQ(poll(pipe), whole);
    EXPECT_EQ(sim::now(), 50ms);
    EXPECT_TRUE(IsConsecutive(takeWithin(pipe, 1, 5), 8, 1)) << "the next packet starts on its own slot";
    EXPECT_TRUE(pipe->StopContinuousRead());
}

// The run loop is run with false as its last argument, so it goes on for the whole 2.5 s instead
// of returning after the first completion. No poll frees a slot in that time.
TEST_F(StreamTest, FullRingWaitsForTheReaderInsteadOfOverwriting)
{
    const std::size_t mark = sim::mark();
    const sim::DeviceId device = plug(sixteenByteModel(), sim::stream(1ms, packetSize));
    pipe = openPipe(device);
    ASSERT_TRUE(pipe->StartContinuousRead());
    // Nobody takes packets for 2.5 seconds: 2500 reports for a ring of 1000.
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 2.5, false);
    EXPECT_EQ(sim::outstandingReads(), 0u) << "no input is asked for while the ring is full";
    // Each slot was asked for once: no request reached the unread packet at the start.
    std::vector<std::uint64_t> offsets;
    for (const Request& request : requestsSince(mark))
        offsets.push_back(request.offset);
    // The slots begin at 0, 16, 32 and so on up to 15984. Comparing the whole lists catches a
    // repeated or skipped slot, which a mere count would not.
    std::vector<std::uint64_t> slots;
    for (std::uint64_t slot = 0; slot < 1000; ++slot)
        slots.push_back(slot * packetSize);
    EXPECT_EQ(offsets, slots);

    // The first 1000 packets come out of the full ring. The rest show that taking packets sets the
    // reading going again, and that the reports sent meanwhile had waited on the device.
    EXPECT_TRUE(IsConsecutive(takeWithin(pipe, 3000, 4000), 0, 3000));
    EXPECT_EQ(sim::droppedInputReports(device), 0u);
    EXPECT_TRUE(pipe->StopContinuousRead());
}

// --- The poll --------------------------------------------------------------------------

TEST_F(StreamTest, EmptyPollWaitsTenMillisecondsAndAStoppedStreamNotAtAll)
{
    const std::size_t mark = sim::mark();
    pipe = openPipe(plug(sixteenByteModel(), sim::silent()));
    // No stream is on yet, so the poll returns at once without running the run loop.
    EXPECT_FALSE(poll(pipe));
    EXPECT_EQ(sim::now(), 0ms);
    EXPECT_EQ(sim::countCalls("CFRunLoopRunInMode", mark), 0u);

    ASSERT_TRUE(pipe->StartContinuousRead());
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const sim::Time start = sim::now();
        EXPECT_FALSE(poll(pipe));
        EXPECT_EQ(sim::now() - start, 10ms);
    }
    EXPECT_TRUE(pipe->StopContinuousRead());

    const sim::Time stopped = sim::now();
    EXPECT_FALSE(poll(pipe));
    EXPECT_EQ(sim::now(), stopped);
}

TEST_F(StreamTest, PollWithAPacketWaitingDoesNotRunTheRunLoop)
{
    const std::size_t mark = sim::mark();
    pipe = openPipe(plug(sixteenByteModel(), sim::stream(1ms, packetSize)));
    ASSERT_TRUE(pipe->StartContinuousRead());
    // This one poll lasts 10 ms and takes in packets 0 to 9 but hands out only packet 0, so the
    // next five are already in the ring.
    EXPECT_TRUE(IsConsecutive(takeWithin(pipe, 1, 1), 0, 1));
    const std::size_t runs = sim::countCalls("CFRunLoopRunInMode", mark);
    const sim::Time start = sim::now();
    EXPECT_TRUE(IsConsecutive(takeWithin(pipe, 5, 5), 1, 5)) << "they arrived during the first poll";
    EXPECT_EQ(sim::countCalls("CFRunLoopRunInMode", mark), runs);
    EXPECT_EQ(sim::now(), start);
    EXPECT_TRUE(pipe->StopContinuousRead());
}

// --- Starting and stopping -----------------------------------------------------------------

TEST_F(StreamTest, SecondStartIsRefusedAndLeavesTheStreamAlone)
{
    pipe = openPipe(plug(sixteenByteModel(), sim::stream(1ms, packetSize)));
    ASSERT_TRUE(pipe->StartContinuousRead());
    const std::size_t mark = sim::mark();
    EXPECT_FALSE(pipe->StartContinuousRead());
    EXPECT_TRUE(sim::usbTrafficSince(mark).empty());
    // The numbers run on from 0 without a gap, so the refused start neither emptied the ring nor
    // took packets away from the running stream.
    EXPECT_TRUE(IsConsecutive(takeWithin(pipe, 20, 40), 0, 20));
    EXPECT_TRUE(pipe->StopContinuousRead());
    EXPECT_FALSE(pipe->StopContinuousRead());
    EXPECT_EQ(sim::sourcesOnRunLoops(), 0u);
    EXPECT_EQ(sim::outstandingReads(), 0u);
}

TEST_F(StreamTest, StopDiscardsUnreadPackets)
{
    pipe = openPipe(plug(sixteenByteModel(), sim::stream(1ms, packetSize)));
    ASSERT_TRUE(pipe->StartContinuousRead());
    // The first poll waits 10 ms: packets 0 to 9 arrive, 0 is taken.
    ASSERT_TRUE(IsConsecutive(takeWithin(pipe, 1, 1), 0, 1));
    EXPECT_TRUE(pipe->StopContinuousRead());
    EXPECT_EQ(sim::sourcesOnRunLoops(), 0u);

    ASSERT_TRUE(pipe->StartContinuousRead());
    const std::vector<std::uint32_t> after = takeWithin(pipe, 5, 20);
    ASSERT_EQ(after.size(), 5u);
    // Only a lower bound, because the test does not fix how many more reports pass while the first
    // stream stops and the second starts.
    EXPECT_GE(after[0], 10u) << "packets 1 to 9 were discarded";
    EXPECT_TRUE(IsConsecutive(after, after[0], 5));
    EXPECT_TRUE(pipe->StopContinuousRead());
}

TEST_F(StreamTest, ErrorCompletionEndsTheStreamAfterItsBufferedPackets)
{
    const sim::DeviceId device = plug(sixteenByteModel(), sim::stream(1ms, packetSize));
    pipe = openPipe(device);
    ASSERT_TRUE(pipe->StartContinuousRead());
    ASSERT_TRUE(IsConsecutive(takeWithin(pipe, 1, 1), 0, 1));
    // Packets 1 to 9 wait in the ring; the outstanding read fails.
    sim::failTransfers(device, kIOReturnNotResponding);
    // Nine polls for nine packets: none may come back empty, so the error must not overtake what
    // the ring already holds.
    EXPECT_TRUE(IsConsecutive(takeWithin(pipe, 9, 9), 1, 9));
    EXPECT_FALSE(poll(pipe));
    EXPECT_EQ(sim::outstandingReads(), 0u) << "no read after the error";
    // A stream ended by an error still counts as on. Its polls therefore wait their full 10 ms,
    // unlike those of a stopped stream, which return at once.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const sim::Time start = sim::now();
        EXPECT_FALSE(poll(pipe));
        EXPECT_EQ(sim::now() - start, 10ms);
    }
    EXPECT_FALSE(pipe->StartContinuousRead()) << "ended is still on";

    // The stop clears the ended state, after which a start is accepted again.
    EXPECT_TRUE(pipe->StopContinuousRead());
    ASSERT_TRUE(pipe->StartContinuousRead());
    const std::vector<std::uint32_t> resumed = takeWithin(pipe, 5, 20);
    ASSERT_EQ(resumed.size(), 5u);
    EXPECT_GT(resumed[0], 9u);
    EXPECT_TRUE(IsConsecutive(resumed, resumed[0], 5));
    EXPECT_TRUE(pipe->StopContinuousRead());
}

struct ErrorPollCase {
    const char* name;
    std::uint32_t afterBytes;  // of the report the error ends
};

void PrintTo(const ErrorPollCase& c, std::ostream* os) { *os << c.name; }

class ErrorPollTest : public StreamTest, public ::testing::WithParamInterface<ErrorPollCase> {};

// The poll that meets an error completion returns when the error arrives: the
// stream has ended and no packet can come any more.
TEST_P(ErrorPollTest, ThePollThatMeetsAnErrorEndsWithIt)
{
    const sim::DeviceId device = plug(sixteenByteModel(), sim::stream(4ms, packetSize));
    pipe = openPipe(device);
    ASSERT_TRUE(pipe->StartContinuousRead());
    // The first poll runs to 10 ms and takes in the reports of 4 and 8 ms.
    EXPECT_TRUE(IsConsecutive(takeWithin(pipe, 2, 2), 0, 2));
    ASSERT_EQ(sim::now(), 10ms);
    sim::failTransfers(device, kIOReturnNotResponding, GetParam().afterBytes);
    // This poll starts at 10 ms and could last until 20 ms. The report that fails is due at 12 ms,
    // and the poll must return then.
    EXPECT_FALSE(poll(pipe));
    EXPECT_EQ(seconds(sim::now()), 0.012) << "the report of 12 ms ended in an error";
    EXPECT_TRUE(pipe->StopContinuousRead());
}

// 8 bytes are half a report, so in that case the slot is partly filled when the error comes, and
// the poll must not hand it out.
INSTANTIATE_TEST_SUITE_P(Errors, ErrorPollTest,
                         ::testing::Values(ErrorPollCase{"AtTheStartOfAReport", 0},
                                           ErrorPollCase{"PartWayThroughAReport", 8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamTest, StartWhoseFirstReadFailsLeavesTheStreamStopped)
{
    pipe = openPipe(plug(sixteenByteModel(), sim::stream(1ms, packetSize)));
    // The last argument picks which call fails, here the first, which is the stream's opening
    // read.
    sim::failCall("ReadPipeAsync", kIOReturnNoResources, 1);
    EXPECT_FALSE(pipe->StartContinuousRead());
    EXPECT_EQ(sim::sourcesOnRunLoops(), 0u);
    EXPECT_FALSE(poll(pipe));
    // False, because the failed start left no stream to stop. The start that follows shows that
    // nothing of the failed one stands in its way.
    EXPECT_FALSE(pipe->StopContinuousRead());
    EXPECT_TRUE(pipe->StartContinuousRead());
    EXPECT_TRUE(pipe->StopContinuousRead());
}

TEST_F(StreamTest, RingThatCannotBeAllocatedIsNotStarted)
{
    pipe = openPipe(plug(sixteenByteModel(), sim::stream(1ms, packetSize)));
    const std::size_t mark = sim::mark();
    {
        // 16000 bytes are the ring itself. The refusals end with this block, so the later start
        // gets its memory.
        testsupport::FailingArrayAllocations failing(1000 * packetSize);
        EXPECT_FALSE(pipe->StartContinuousRead());
        EXPECT_EQ(failing.refused(), 1u);
    }
    // The ring is allocated before any platform call, so a failure here has nothing to undo.
    EXPECT_TRUE(sim::callsSince(mark).empty());
    EXPECT_FALSE(pipe->StopContinuousRead());
    EXPECT_TRUE(pipe->StartContinuousRead());
    EXPECT_TRUE(IsConsecutive(takeWithin(pipe, 3, 10), 0, 3));
    EXPECT_TRUE(pipe->StopContinuousRead());
}

TEST_F(StreamTest, LateAbortCompletionDoesNotDisturbTheNextStream)
{
    const sim::DeviceId device = plug(
        sixteenByteModel(),
        sim::timedReports({{5ms, numberedReport(packetSize, 0)}, {700ms, numberedReport(packetSize, 1)}}));
    // The first stop waits 0.1 s for its abort, from 10 to 110 ms, then goes on without it. The
    // completion is thus still owed when the second stream starts.
    sim::delayAbortCompletions(device, 305ms);
    pipe = openPipe(device);
    ASSERT_TRUE(pipe->StartContinuousRead());
    ASSERT_TRUE(IsConsecutive(takeWithin(pipe, 1, 1), 0, 1));
    // The stop gives up its read at 10 ms; that read's completion comes at 315 ms.
    ASSERT_TRUE(pipe->StopContinuousRead());
    ASSERT_EQ(sim::now(), 110ms);

    ASSERT_TRUE(pipe->StartContinuousRead());
    // The poll from 310 to 320 ms is the one during which the late completion arrives. Taken for
    // the new stream's own, it could end that poll early or end the stream, and the packet of 700
    // ms would be lost.
    while (sim::now() < 690ms) {
        const sim::Time start = sim::now();
        EXPECT_FALSE(poll(pipe));
        EXPECT_EQ(sim::now() - start, 10ms) << "poll from " << seconds(start) << " s";
    }
    EXPECT_TRUE(IsConsecutive(takeWithin(pipe, 1, 1), 1, 1));
    EXPECT_EQ(sim::now(), 700ms);
    EXPECT_TRUE(pipe->StopContinuousRead());
    EXPECT_EQ(sim::outstandingReads(), 0u) << "the stop knew of the stream's read";
}

// --- A long stream -------------------------------------------------------------------------

struct LongStreamCase {
    const char* name;
    // A function and not an object, so that the behaviour is made when the test runs and not when
    // the cases are registered.
    std::shared_ptr<sim::DeviceBehaviour> (*behaviour)();
};

void PrintTo(const LongStreamCase& c, std::ostream* os) { *os << c.name; }

class LongStreamTest : public StreamTest, public ::testing::WithParamInterface<LongStreamCase> {};

TEST_P(LongStreamTest, EverySequenceNumberArrivesOnceInOrder)
{
    constexpr std::size_t packets = 100000;
    // Nothing here looks at the recorded calls, and 100000 packets would make a great many of
    // them.
    sim::setRecording(false);
    pipe = openPipe(plug(sixteenByteModel(), GetParam().behaviour()));
    ASSERT_TRUE(pipe->StartContinuousRead());
    const Packets packet(1, packetSize);
    std::uint32_t expected = 0;
    std::size_t misplaced = 0;
    for (std::size_t attempt = 0; attempt < 2 * packets && expected < packets; ++attempt) {
        if (!conformance::poll(*pipe.Get(), packet))
            continue;
        if (numberOf(packet.data(0)) != expected)
            ++misplaced;
        // Counting goes on from the number that came, so a gap counts once: of 0, 1, 3, 4 only 3
        // is misplaced. `expected` would still reach the end in spite of the gap, which is why
        // `misplaced` is checked too.
        expected = numberOf(packet.data(0)) + 1;
    }
    EXPECT_EQ(expected, packets);
    EXPECT_EQ(misplaced, 0u);
    EXPECT_TRUE(pipe->StopContinuousRead());
}

INSTANTIATE_TEST_SUITE_P(
    Devices, LongStreamTest,
    ::testing::Values(
        LongStreamCase{"EveryHundredMicroseconds",
                       [] { return sim::stream(std::chrono::microseconds(100), packetSize); }},
        LongStreamCase{"AsFastAsAsked", [] { return sim::streamOnDemand(packetSize); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace test
