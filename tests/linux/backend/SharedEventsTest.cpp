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
    usbfs::DeviceId streamDevice = 0;
    const Pipe stream = plugAndOpen(supportedDevice(1), streaming(1000us, 40), &streamDevice);
    usbfs::DeviceId echoDevice = 0;
    const Pipe echoing = plugAndOpen(supportedDevice(), devices::echo(30ms), &echoDevice);
    ASSERT_NE(stream.Get(), nullptr);
    ASSERT_NE(echoing.Get(), nullptr);

    ASSERT_TRUE(stream->StartContinuousRead());
    const Packets write({testsupport::report(64, 7)});
    const Packets read(1, 64);
    EXPECT_TRUE(exchange(echoing, write, read, 500));
    EXPECT_EQ(read.contents(0), write.contents(0));
    EXPECT_TRUE(bus.outputsReceived(streamDevice).empty());

    // What arrived for the stream during the transaction is in its ring, in order.
    std::vector<std::uint32_t> expected;
    for (std::uint32_t number = 0; number < 40; ++number)
        expected.push_back(number);
    EXPECT_EQ(take(stream), expected);
    EXPECT_TRUE(stream->StopContinuousRead());
}

}  // namespace
}  // namespace linuxbackend
