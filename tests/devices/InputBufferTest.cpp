// The device's own input buffer: a bounded queue of reports that leave in
// packets, and a count of what did not fit.
#include <gtest/gtest.h>

#include "devices/InputBuffer.h"

namespace {

using devices::Bytes;
using devices::InputBuffer;

// Checks how reports queue up, leave piece by piece and are counted when refused. Reports enter
// through hold, and sent moves past bytes of the front report until it is used up and the next one
// takes its place. This helper copies bytes from the front report's unsent part, so count must not
// exceed what is left there.
Bytes bytesOf(const InputBuffer& buffer, std::size_t count)
{
    return Bytes(buffer.unsent(), buffer.unsent() + count);
}

TEST(InputBufferTest, HoldsUpToItsLimitAndCountsEveryReportBeyond)
{
    InputBuffer buffer(2);
    EXPECT_TRUE(buffer.hold({1}));
    EXPECT_TRUE(buffer.hold({2}));
    EXPECT_FALSE(buffer.hold({3}));
    EXPECT_FALSE(buffer.hold({4}));
    EXPECT_EQ(buffer.size(), 2u);
    EXPECT_EQ(buffer.dropped(), 2u);
    // The oldest are kept; room made by a report sent is room for the next.
    EXPECT_EQ(bytesOf(buffer, 1), Bytes{1});
    // The front report is one byte long, so this finishes it and frees its place.
    buffer.sent(1);
    EXPECT_TRUE(buffer.hold({5}));
    EXPECT_EQ(bytesOf(buffer, 1), Bytes{2});
    buffer.sent(1);
    EXPECT_EQ(bytesOf(buffer, 1), Bytes{5});
    EXPECT_EQ(buffer.dropped(), 2u);
}

TEST(InputBufferTest, FrontReportLeavesPacketByPacket)
{
    InputBuffer buffer(4);
    buffer.hold({1, 2, 3, 4, 5});
    buffer.hold({6});
    // Two of five bytes leave, so three remain and the report keeps its place in the queue.
    buffer.sent(2);
    EXPECT_EQ(buffer.unsentSize(), 3u);
    EXPECT_EQ(bytesOf(buffer, 3), (Bytes{3, 4, 5}));
    EXPECT_EQ(buffer.size(), 2u) << "a report partly sent is still held";
    buffer.sent(3);
    EXPECT_EQ(bytesOf(buffer, 1), Bytes{6});
    EXPECT_EQ(buffer.size(), 1u);
}

TEST(InputBufferTest, AnEmptyReportLeavesAsOneEmptyPacket)
{
    InputBuffer buffer(4);
    buffer.hold({});
    buffer.hold({7});
    EXPECT_EQ(buffer.unsentSize(), 0u);
    // Sending zero bytes still completes an empty report; otherwise it would block the 7 behind
    // it.
    buffer.sent(0);
    EXPECT_EQ(bytesOf(buffer, 1), Bytes{7});
}

TEST(InputBufferTest, ALowerLimitKeepsWhatIsHeldAndDropsWhatComesNext)
{
    InputBuffer buffer(4);
    for (std::uint8_t report = 0; report < 3; ++report) buffer.hold({report});
    // The limit is now below the three reports held; it only decides whether new ones get in.
    buffer.setLimit(1);
    EXPECT_EQ(buffer.size(), 3u);
    EXPECT_FALSE(buffer.hold({9}));
    EXPECT_EQ(buffer.dropped(), 1u);
    buffer.clear();
    EXPECT_TRUE(buffer.empty());
    // Accepted because the queue is empty, though the limit is still 1.
    EXPECT_TRUE(buffer.hold({9}));
    EXPECT_EQ(buffer.dropped(), 1u) << "clearing forgets the reports, not the count";
}

}  // namespace
