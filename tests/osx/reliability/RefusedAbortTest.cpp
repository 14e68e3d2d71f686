// The platform refuses to abort a read the pipe gives up on, so the request
// stays on the bus and takes the next input that comes. The memory it writes
// to must not be the caller's: the call has returned and the caller may have
// freed its packet (the device fuzzer found this as a use after free).
#include "tests/support/simulated/SimulatedPipeTest.h"

namespace reliability {
namespace {

using namespace testsupport;

class RefusedAbortTest : public SimulatedPipeTest {};

TEST_F(RefusedAbortTest, InputAfterTheExchangeReturnedNeverReachesTheCallersPacket)
{
    openManagedPipe(supportedEcho64(), sim::silent());
    sim::failCall("AbortPipe", kIOReturnError, 1);
    Packets read(1, 64, 0xEE);
    std::int32_t count = -1;
    EXPECT_FALSE(pipe_->WriteReadMultiplePackets({}, read.list(), &count, 100));
    const Bytes returned = read.contents(0);

    sim::sendInput(device_, Bytes(64, 0x42));
    sim::advance(1ms);
    EXPECT_EQ(read.contents(0), returned) << "written after the call returned";
    EXPECT_TRUE(read.guardsIntact());

    // The request that was never aborted took that input; its completion is
    // not the next exchange's answer.
    sim::setBehaviour(device_, sim::echo(1ms));
    const Exchange next = writeRead(reports(1, 64, 0x30), 1);
    EXPECT_TRUE(next.result);
    EXPECT_EQ(next.read, reports(1, 64, 0x30));
}

// While the request may still write into the pipe's buffer, that buffer is
// never given up for a larger one: a read that needs more is refused before
// any traffic. Once the request has ended, a read that fits collects its late
// completion, and the buffer is free again.
TEST_F(RefusedAbortTest, TheBufferIsKeptUntilTheRequestEnds)
{
    openManagedPipe(supportedEcho64(), sim::silent());
    sim::failCall("AbortPipe", kIOReturnError, 1);
    EXPECT_FALSE(writeRead({}, 1, 100).result);

    sim::setBehaviour(device_, sim::echo(1ms));
    const std::size_t mark = sim::mark();
    EXPECT_FALSE(writeRead(reports(3, 64, 0x10), 3).result);
    EXPECT_FALSE(pipe_->StartContinuousRead());
    EXPECT_TRUE(sim::usbTrafficSince(mark).empty());

    sim::sendInput(device_, Bytes(64, 0x42));  // ends the request
    const Exchange fits = writeRead(reports(1, 64, 0x20), 1);
    EXPECT_TRUE(fits.result);
    EXPECT_EQ(fits.read, reports(1, 64, 0x20));
    const Exchange larger = writeRead(reports(3, 64, 0x40), 3);
    EXPECT_TRUE(larger.result);
    EXPECT_EQ(larger.read, reports(3, 64, 0x40));
}

TEST_F(RefusedAbortTest, APipeDestroyedWithTheRequestStillOutGivesEverythingBack)
{
    openManagedPipe(supportedEcho64(), sim::silent());
    sim::failCall("AbortPipe", kIOReturnError, 1);
    {
        Packets read(3, 64, 0xEE);
        std::int32_t count = -1;
        EXPECT_FALSE(pipe_->WriteReadMultiplePackets({}, read.list(), &count, 100));
    }
    detach();
    sim::sendInput(device_, Bytes(64, 0x42));
    sim::advance(1ms);
    EXPECT_EQ(sim::outstandingReads(), 0u);
}

}  // namespace
}  // namespace reliability
