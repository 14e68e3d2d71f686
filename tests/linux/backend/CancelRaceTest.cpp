// Cancels that race the data: the kernel has completed a transfer, with its
// bytes, when the cancel comes. The pipe waits for every such callback before
// it lets a buffer go or reuses it, and counts nothing that came in one.
#include "tests/linux/backend/LinuxBackendTest.h"
#include "tests/support/Reports.h"

namespace linuxbackend {
namespace {

using CancelRaceTest = LinuxBackendTest;

TEST_F(CancelRaceTest, StreamStoppedWithCompletionsNotYetTakenInHandsNoneOutAfterwards)
{
    ASSERT_TRUE(open(supportedDevice(), devices::silent()));
    ASSERT_TRUE(pipe->StartContinuousRead());
    // Completed in the kernel, not yet reaped: the stop's cancels find them done.
    sendNumbered(device, pipe, 0, 8);
    EXPECT_TRUE(pipe->StopContinuousRead());

    ASSERT_TRUE(pipe->StartContinuousRead());
    sendNumbered(device, pipe, 1000, 1);
    EXPECT_EQ(take(pipe), std::vector<std::uint32_t>{1000});
    EXPECT_TRUE(pipe->StopContinuousRead());
}

TEST_F(CancelRaceTest, ReplyThatWonTheRaceAgainstAFailedWriteIsNotCountedLater)
{
    ASSERT_TRUE(open(supportedDevice(), devices::silent()));
    // The reply is waiting when the read is armed, so it completes at once;
    // the write then fails and the read is cancelled after it completed.
    bus->sendInput(device, testsupport::report(64, 1));
    bus->failOutput(device, 1);
    const Packets read(1, 64, 0xAA);
    EXPECT_FALSE(exchange(pipe, Packets(1, 64), read, 200).result);
    EXPECT_EQ(read.contents(0), Bytes(64, 0xAA));

    const Bytes reply = testsupport::report(64, 100);
    bus->sendInput(device, reply);
    EXPECT_TRUE(exchange(pipe, Packets(1, 64), read, 0).result);
    EXPECT_EQ(read.contents(0), reply);
}

}  // namespace
}  // namespace linuxbackend
