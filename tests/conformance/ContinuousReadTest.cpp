// The continuous read: starting and stopping, the empty poll, order and
// completeness through a full ring, how an error ends a stream, and what a
// write-read may do while one is on. How an unplug ends one is in the matrix
// of PipeStateTest.cpp.
#include <ostream>
#include <string>

#include "tests/conformance/ConformanceTest.h"

namespace conformance {
namespace {

using testsupport::Bytes;

class StreamTest : public ConformanceTest {
protected:
    void SetUp() override
    {
        ConformanceTest::SetUp();
        ASSERT_TRUE(open(interruptShape(), silent()));
    }

    // One ContinuousRead answers false after waiting between `earliest` and
    // `latest` (leaving the caller's packet as it was: poll checks).
    void expectNoPacket(Duration earliest, Duration latest)
    {
        const Duration start = bus->now();
        EXPECT_FALSE(poll(pipe));
        expectElapsed(bus->now() - start, earliest, latest);
    }
};

TEST_F(StreamTest, IdlePipeAnswersFalseAtOnce)
{
    expectNoPacket(0ms, 0ms);
    EXPECT_FALSE(pipe->StopContinuousRead());
}

TEST_F(StreamTest, SecondStartIsRefusedAndLeavesTheStreamRunning)
{
    ASSERT_TRUE(pipe->StartContinuousRead());
    sendNumbered(device, pipe, 0, 2);
    EXPECT_TRUE(IsConsecutive(take(pipe, 1), 0, 1));
    EXPECT_FALSE(pipe->StartContinuousRead());
    sendNumbered(device, pipe, 2, 1);
    EXPECT_TRUE(IsConsecutive(take(pipe), 1, 2));
    EXPECT_TRUE(pipe->StopContinuousRead());
}

TEST_F(StreamTest, StopAnswersTrueOnceAndReadsAfterItAnswerFalseAtOnce)
{
    ASSERT_TRUE(pipe->StartContinuousRead());
    sendNumbered(device, pipe, 0, 3);
    EXPECT_TRUE(IsConsecutive(take(pipe, 1), 0, 1));
    EXPECT_TRUE(pipe->StopContinuousRead());
    EXPECT_FALSE(pipe->StopContinuousRead());
    expectNoPacket(0ms, 0ms);
}

TEST_F(StreamTest, EmptyPollWaitsTenMilliseconds)
{
    ASSERT_TRUE(pipe->StartContinuousRead());
    expectNoPacket(kPollWait, kPollWait);
    EXPECT_TRUE(pipe->StopContinuousRead());
}

// A device that streams 200 reports, one a millisecond, so that several
// arrive in each empty poll.
struct StreamCase {
    const char* name;
    bool takenAfterTheStreamEnds;  // the device sends them all while nobody polls
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class StreamOrderTest : public ConformanceTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(StreamOrderTest, StreamedPacketsComeOutInOrderWithNothingLost)
{
    ASSERT_TRUE(open(interruptShape(), stream(1ms, 200)));
    ASSERT_TRUE(pipe->StartContinuousRead());
    if (GetParam().takenAfterTheStreamEnds)
        bus->passTime(200ms);
    EXPECT_TRUE(IsConsecutive(take(pipe), 0, 200));
    EXPECT_TRUE(pipe->StopContinuousRead());
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamOrderTest,
                         ::testing::Values(StreamCase{"TakenAsTheyCome", false},
                                           StreamCase{"TakenAfterTheStreamEnds", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamTest, FullRingKeepsEveryPacketUntilItIsTaken)
{
    // More than a ring of 1000 packets waits while nobody takes any; more
    // comes once the ring is full. Nothing is overwritten, dropped or repeated.
    ASSERT_TRUE(pipe->StartContinuousRead());
    sendNumbered(device, pipe, 0, 1500);
    std::vector<std::uint32_t> numbers = take(pipe, 1);
    sendNumbered(device, pipe, 1500, 700);
    const std::vector<std::uint32_t> rest = take(pipe);
    numbers.insert(numbers.end(), rest.begin(), rest.end());
    EXPECT_TRUE(IsConsecutive(numbers, 0, 2200));

    // The ring goes on after wrapping.
    sendNumbered(device, pipe, 2200, 5);
    EXPECT_TRUE(IsConsecutive(take(pipe), 2200, 5));
    EXPECT_TRUE(pipe->StopContinuousRead());
}

TEST_F(StreamTest, PacketsArrivingInPiecesAreHandedOutWholeAndInStep)
{
    ASSERT_TRUE(pipe->StartContinuousRead());
    std::vector<Bytes> sent;
    for (std::uint32_t number = 0; number < 3; ++number) {
        const Bytes whole = testsupport::numberedReport(64, number);
        bus->sendInput(device, Bytes(whole.begin(), whole.begin() + 40));
        bus->sendInput(device, Bytes(whole.begin() + 40, whole.end()));
        sent.push_back(whole);
    }
    // Half a packet is not a packet.
    bus->sendInput(device, Bytes(32, 0x77));

    EXPECT_EQ(takePackets(pipe, sent.size() + 1), sent);
    EXPECT_TRUE(pipe->StopContinuousRead());
}

TEST_F(StreamTest, RestartedStreamHandsOutNothingFromBeforeTheStop)
{
    ASSERT_TRUE(pipe->StartContinuousRead());
    sendNumbered(device, pipe, 0, 5);
    EXPECT_TRUE(IsConsecutive(take(pipe, 2), 0, 2));
    EXPECT_TRUE(pipe->StopContinuousRead());

    expectFreshStream(pipe, device, 2);
}

TEST_F(StreamTest, InputErrorEndsTheStreamUntilItIsStartedAgain)
{
    ASSERT_TRUE(pipe->StartContinuousRead());
    sendNumbered(device, pipe, 0, 1);
    bus->failNextInputTransfer(device);
    // What arrived before the error is still handed out; then nothing.
    EXPECT_TRUE(IsConsecutive(take(pipe), 0, 1));
    EXPECT_TRUE(take(pipe).empty());
    EXPECT_FALSE(pipe->StartContinuousRead());

    EXPECT_TRUE(pipe->StopContinuousRead());
    ASSERT_TRUE(pipe->StartContinuousRead());
    sendNumbered(device, pipe, 1, 2);
    EXPECT_TRUE(IsConsecutive(take(pipe), 1, 2));
    EXPECT_TRUE(pipe->StopContinuousRead());
}

// --- Write-read while a stream is on ---------------------------------------------------

TEST_F(StreamTest, WriteReadThatExpectsPacketsIsRefused)
{
    ASSERT_TRUE(pipe->StartContinuousRead());
    sendNumbered(device, pipe, 0, 2);
    EXPECT_TRUE(IsConsecutive(take(pipe, 1), 0, 1));

    const Packets read(1, 64, 0xAA);
    const Exchange done = exchange(pipe, Packets(1, 64), read, 1000);
    EXPECT_FALSE(done.result);
    EXPECT_EQ(done.count, 0);
    expectElapsed(done.elapsed, 0ms, 0ms);
    EXPECT_EQ(read.contents(0), Bytes(64, 0xAA));
    EXPECT_TRUE(bus->outputsReceived(device).empty()) << "a refused write-read sends nothing";

    // The stream did not lose its packet to the refused read.
    sendNumbered(device, pipe, 2, 1);
    EXPECT_TRUE(IsConsecutive(take(pipe), 1, 2));
    EXPECT_TRUE(pipe->StopContinuousRead());
}

TEST_F(StreamTest, WriteOnlyGoesOutAlongsideTheStream)
{
    ASSERT_TRUE(pipe->StartContinuousRead());
    sendNumbered(device, pipe, 0, 1);
    const Packets write(testsupport::reports(2, 64, 1));
    const Exchange done = exchange(pipe, write, Packets(0, 0));
    EXPECT_TRUE(done.result);
    EXPECT_EQ(done.count, 0);
    const std::vector<ReceivedOutput> outputs = bus->outputsReceived(device);
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0].data, write.contents(0));
    EXPECT_EQ(outputs[1].data, write.contents(1));

    sendNumbered(device, pipe, 1, 1);
    EXPECT_TRUE(IsConsecutive(take(pipe), 0, 2));
    EXPECT_TRUE(pipe->StopContinuousRead());
}

TEST_F(StreamTest, WriteReadWorksAgainOnceTheStreamStops)
{
    ASSERT_TRUE(pipe->StartContinuousRead());
    sendNumbered(device, pipe, 0, 3);
    EXPECT_TRUE(IsConsecutive(take(pipe), 0, 3));
    EXPECT_TRUE(pipe->StopContinuousRead());
    expectExchangeWorks(pipe, device);
}

}  // namespace
}  // namespace conformance
