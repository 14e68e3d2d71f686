// Two pipes on one libusb context: the events one pipe's wait handles
// complete the other pipe's transfers too, and each callback works on its
// own pipe only.
#include "tests/linux/backend/LinuxBackendTest.h"
#include "tests/support/Reports.h"

namespace linuxbackend {
namespace {

using SharedEventsTest = LinuxBackendTest;

TEST_F(SharedEventsTest, TransactionOnOnePipeWaitsWhileTheOtherPipesStreamGoesOn)
{
    conformance::DeviceHandle streamDevice = 0;
    const Pipe stream = plugAndOpen(supportedDevice(1), conformance::stream(1000us, 40), &streamDevice);
    conformance::DeviceHandle echoDevice = 0;
    const Pipe echoing = plugAndOpen(supportedDevice(), devices::echo(30ms), &echoDevice);
    ASSERT_NE(stream.Get(), nullptr);
    ASSERT_NE(echoing.Get(), nullptr);

    ASSERT_TRUE(stream->StartContinuousRead());
    const Packets write({testsupport::report(64, 7)});
    const Packets read(1, 64);
    EXPECT_TRUE(exchange(echoing, write, read, 0).result);
    EXPECT_EQ(read.contents(0), write.contents(0));
    EXPECT_TRUE(bus->outputsReceived(streamDevice).empty());

    // What arrived for the stream during the transaction is in its ring, in order.
    EXPECT_TRUE(conformance::IsConsecutive(take(stream), 0, 40));
    EXPECT_TRUE(stream->StopContinuousRead());
}

}  // namespace
}  // namespace linuxbackend
