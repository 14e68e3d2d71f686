// The pipe's own read buffer: which sizes it takes, how it grows and how
// reports are copied out of it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "common/PipeLimits.h"
#include "common/PipeReadBuffer.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Packets.h"
#include "tests/support/Reports.h"

namespace pipemodel {
namespace {

// Checks the buffer in the order a pipe depends on it: the byte count is worked out first, then
// room is reserved, then reports are copied out to the caller's packets. Counts are signed 32-bit,
// so the table works at the edge of that range. The other tests follow one buffer through growth,
// a failed allocation, use as a ring and copying, checking its pointer and size as they change.
constexpr std::int32_t kLargest = std::numeric_limits<std::int32_t>::max();

struct CountCase {
    const char* name;
    std::size_t packets;
    std::int32_t reportSize;
    bool fits;
    std::int32_t bytes;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class ByteCountTest : public ::testing::TestWithParam<CountCase> {};

// The count starts at -1, which no fitting row expects, so a refusal that still writes its result
// is caught.
TEST_P(ByteCountTest, FitsASigned32BitCountOrIsRefused)
{
    const CountCase& c = GetParam();
    std::int32_t bytes = -1;
    ASSERT_EQ(CPipeReadBuffer::CountBytes(c.packets, c.reportSize, &bytes), c.fits);
    EXPECT_EQ(bytes, c.fits ? c.bytes : -1) << "written only when the count fits";
}

// 32768 reports of 65535 bytes make 2147450880, which is 32767 below the limit; one more report
// would pass it. The packet count must fit by itself too, so too many packets of 0 bytes are
// refused although their product is 0. The cast to size_t comes before the + 1, which would
// overflow a signed 32-bit value.
INSTANTIATE_TEST_SUITE_P(
    Counts, ByteCountTest,
    ::testing::Values(
        CountCase{"NoPackets", 0, 64, true, 0},
        CountCase{"OnePacket", 1, 64, true, 64},
        CountCase{"LargestReportsJustFit", 32768, 0xFFFF, true, 32768 * 0xFFFF},
        CountCase{"OneMoreDoesNot", 32769, 0xFFFF, false, 0},
        CountCase{"ExactlyTheLargestCount", kLargest, 1, true, kLargest},
        CountCase{"OneByteMore", static_cast<std::size_t>(kLargest) + 1, 1, false, 0},
        CountCase{"MorePacketsThanACountHoldsEvenOfNoBytes", static_cast<std::size_t>(kLargest) + 1,
                  0, false, 0},
        CountCase{"NegativeReportSize", 1, -1, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A smaller or equal request changes neither the array nor the size; 641 after 640 grows to
// exactly 641.
TEST(PipeReadBuffer, GrowsOnlyAndKeepsItsArrayWhileLargeEnough)
{
    CPipeReadBuffer buffer;
    ASSERT_TRUE(buffer.Reserve(640));
    unsigned char* const array = buffer.Get();
    ASSERT_NE(array, nullptr);
    EXPECT_TRUE(buffer.Reserve(64));
    EXPECT_TRUE(buffer.Reserve(640));
    EXPECT_EQ(buffer.Get(), array);
    EXPECT_EQ(buffer.GetSize(), 640);
    ASSERT_TRUE(buffer.Reserve(641));
    EXPECT_EQ(buffer.GetSize(), 641);
}

// Failed growth does not keep the old 64 bytes: the pointer becomes null and the size 0. The
// allocation failure is set up after the first Reserve, so that one succeeds, and lasts to the end
// of the test, so ReserveRing meets it as well. The refusals are counted before that second
// attempt.
TEST(PipeReadBuffer, FailedGrowthAnswersFalseAndLeavesItEmpty)
{
    CPipeReadBuffer buffer;
    ASSERT_TRUE(buffer.Reserve(64));
    testsupport::FailingArrayAllocations failing(128);
    EXPECT_FALSE(buffer.Reserve(128));
    EXPECT_EQ(failing.refused(), 1u);
    EXPECT_EQ(buffer.Get(), nullptr);
    EXPECT_EQ(buffer.GetSize(), 0);
    EXPECT_FALSE(buffer.ReserveRing(64));
}

TEST(PipeReadBuffer, RingIsTheWholeReportsOfTheBufferAndNeverFewerThanTheLimit)
{
    CPipeReadBuffer buffer;
    ASSERT_TRUE(buffer.ReserveRing(64));
    EXPECT_EQ(buffer.GetRingSize(64), g_ContinuousRingPackets * 64);

    // A transaction left a larger buffer, not a multiple of the report size.
    CPipeReadBuffer larger;
    // 24010 bytes hold 1500 whole reports of 16 and 10 bytes over, so the ring ends at 24000 and
    // no report is split at the wrap.
    ASSERT_TRUE(larger.Reserve(1500 * 16 + 10));
    ASSERT_TRUE(larger.ReserveRing(16));
    EXPECT_EQ(larger.GetRingSize(16), 1500 * 16);
}

TEST(PipeReadBuffer, CopiesOneReportIntoEachPacketInOrder)
{
    CPipeReadBuffer buffer;
    // The 5 bytes past the third report must not reach any packet; the number of reports copied
    // follows the packet list, not the buffer size.
    ASSERT_TRUE(buffer.Reserve(3 * 8 + 5));
    // Each byte holds its own index, so packet 1 must start with 8 and packet 2 with 16.
    for (int i = 0; i < buffer.GetSize(); ++i)
        buffer.Get()[i] = static_cast<unsigned char>(i);
    testsupport::Packets packets(3, 8, 0xEE);
    buffer.CopyReportsTo(packets.list(), 8);
    for (std::size_t packet = 0; packet < 3; ++packet) {
        EXPECT_EQ(packets.contents(packet),
                  testsupport::report(8, static_cast<std::uint8_t>(packet * 8)))
            << "packet " << packet;
    }
    EXPECT_TRUE(packets.guardsIntact());
}

}  // namespace
}  // namespace pipemodel
