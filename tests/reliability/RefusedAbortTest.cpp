// The platform refuses to abort a read the pipe gives up on, so the request
// stays on the bus and takes the next input that comes. The memory it writes
// to must not be the caller's: the call has returned and the caller may have
// freed its packet (the device fuzzer found this as a use after free).
#include "PipeFixture.h"

namespace reliability {
namespace {

class RefusedAbortTest : public PipeFixture {};

TEST_F(RefusedAbortTest, InputAfterTheExchangeReturnedNeverReachesTheCallersPacket)
{
    open(supportedEcho64(), sim::silent());
    sim::failCall("AbortPipe", kIOReturnError, 1);
    GuardedPackets read(1, 64, 0xEE);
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
    const Exchange next = writeRead(outputs(1, 0x30), 1);
    EXPECT_TRUE(next.result);
    EXPECT_EQ(next.read, outputs(1, 0x30));
}

TEST_F(RefusedAbortTest, APipeDestroyedWithTheRequestStillOutGivesEverythingBack)
{
    open(supportedEcho64(), sim::silent());
    sim::failCall("AbortPipe", kIOReturnError, 1);
    {
        GuardedPackets read(3, 64, 0xEE);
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
