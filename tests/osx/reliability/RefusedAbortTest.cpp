// The platform refuses to abort a read the pipe gives up on, so the request
// stays on the bus and takes the next input that comes. The memory it writes
// to must not be the caller's: the call has returned and the caller may have
// freed its packet (the device fuzzer found this as a use after free).
#include "tests/osx/SimulatedPipeTest.h"

namespace reliability {
namespace {

using namespace osxtest;

class RefusedAbortTest : public SimulatedPipeTest {};

TEST_F(RefusedAbortTest, InputAfterTheExchangeReturnedNeverReachesTheCallersPacket)
{
    ASSERT_TRUE(open(supportedEcho64(), sim::silent()));
    sim::failCall("AbortPipe", kIOReturnError, 1);
    const Packets read(1, 64, 0xEE);
    EXPECT_FALSE(exchange(pipe, Packets(0, 0), read, 100).result);
    const Bytes returned = read.contents(0);

    sim::sendInput(deviceId(), Bytes(64, 0x42));
    sim::advance(1ms);
    EXPECT_EQ(read.contents(0), returned) << "written after the call returned";
    EXPECT_TRUE(read.guardsIntact());

    // The request that was never aborted took that input; its completion is
    // not the next exchange's answer.
    sim::setBehaviour(deviceId(), sim::echo(1ms));
    const Packets answer(1, 64);
    EXPECT_TRUE(exchange(pipe, Packets(reports(1, 64, 0x30)), answer).result);
    EXPECT_EQ(answer.all(), reports(1, 64, 0x30));
}

// While the request may still write into the pipe's buffer, that buffer is
// never given up for a larger one: a read that needs more is refused before
// any traffic. Once the request has ended, a read that fits collects its late
// completion, and the buffer is free again.
TEST_F(RefusedAbortTest, TheBufferIsKeptUntilTheRequestEnds)
{
    ASSERT_TRUE(open(supportedEcho64(), sim::silent()));
    sim::failCall("AbortPipe", kIOReturnError, 1);
    EXPECT_FALSE(exchange(pipe, Packets(0, 0), Packets(1, 64), 100).result);

    sim::setBehaviour(deviceId(), sim::echo(1ms));
    const std::size_t mark = sim::mark();
    EXPECT_FALSE(exchange(pipe, Packets(reports(3, 64, 0x10)), Packets(3, 64)).result);
    EXPECT_FALSE(pipe->StartContinuousRead());
    EXPECT_TRUE(sim::usbTrafficSince(mark).empty());

    sim::sendInput(deviceId(), Bytes(64, 0x42));  // ends the request
    const Packets fits(1, 64);
    EXPECT_TRUE(exchange(pipe, Packets(reports(1, 64, 0x20)), fits).result);
    EXPECT_EQ(fits.all(), reports(1, 64, 0x20));
    const Packets larger(3, 64);
    EXPECT_TRUE(exchange(pipe, Packets(reports(3, 64, 0x40)), larger).result);
    EXPECT_EQ(larger.all(), reports(3, 64, 0x40));
}

TEST_F(RefusedAbortTest, APipeDestroyedWithTheRequestStillOutGivesEverythingBack)
{
    ASSERT_TRUE(open(supportedEcho64(), sim::silent()));
    sim::failCall("AbortPipe", kIOReturnError, 1);
    EXPECT_FALSE(exchange(pipe, Packets(0, 0), Packets(3, 64, 0xEE), 100).result);
    detach();
    sim::sendInput(deviceId(), Bytes(64, 0x42));
    sim::advance(1ms);
    EXPECT_EQ(sim::outstandingReads(), 0u);
}

}  // namespace
}  // namespace reliability
