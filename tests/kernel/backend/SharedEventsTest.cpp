// Two pipes on one libusb context, on the real kernel: the events one
// pipe's wait handles complete the other pipe's transfers too, and each
// callback works on its own pipe only.
#include "devices/Behaviours.h"
#include "tests/kernel/backend/KernelBackendTest.h"
#include "tests/support/Reports.h"

namespace kernelbackend {
namespace {

using SharedEventsTest = KernelBackendTest;

TEST_F(SharedEventsTest, TransactionOnOnePipeWaitsWhileTheOtherPipesStreamGoesOn)
{
    DeviceHandle streamDevice = -1;
    const Pipe stream = plugAndOpen(supportedDevice(1), conformance::stream(1ms, 40), &streamDevice);
    DeviceHandle echoDevice = -1;
    const Pipe echoing = plugAndOpen(supportedDevice(), devices::echo(300ms), &echoDevice);
    ASSERT_NE(stream.Get(), nullptr);
    ASSERT_NE(echoing.Get(), nullptr);

    ASSERT_TRUE(stream->StartContinuousRead());
    const Packets write({testsupport::report(64, 7)});
    const Packets read(1, 64);
    EXPECT_TRUE(exchange(echoing, write, read, kLimitMilliseconds).result);
    EXPECT_EQ(read.contents(0), write.contents(0));
    EXPECT_TRUE(bus->outputsReceived(streamDevice).empty());

    // The stream's reports came while the transaction waited, and are in
    // its ring, in order.
    EXPECT_TRUE(conformance::IsConsecutive(take(stream), 0, 40));
    EXPECT_TRUE(stream->StopContinuousRead());
}

}  // namespace
}  // namespace kernelbackend
