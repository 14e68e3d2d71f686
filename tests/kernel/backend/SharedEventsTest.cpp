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
    GadgetDevice* streamDevice = nullptr;
    const Pipe stream = plugAndOpen(supportedDevice(1), devices::stream(1ms, 64, 40), &streamDevice);
    GadgetDevice* echoDevice = nullptr;
    const Pipe echoing = plugAndOpen(supportedDevice(), devices::echo(300ms), &echoDevice);
    ASSERT_NE(stream.Get(), nullptr);
    ASSERT_NE(echoing.Get(), nullptr);

    ASSERT_TRUE(stream->StartContinuousRead());
    const Packets write({testsupport::report(64, 7)});
    const Packets read(1, 64);
    EXPECT_TRUE(exchange(echoing, write, read, 20000));
    EXPECT_EQ(read.contents(0), write.contents(0));
    EXPECT_TRUE(streamDevice->outputs().empty());

    // The stream's reports came while the transaction waited, and are in
    // its ring, in order.
    std::vector<std::uint32_t> expected;
    for (std::uint32_t number = 0; number < 40; ++number)
        expected.push_back(number);
    EXPECT_EQ(take(stream), expected);
    EXPECT_TRUE(stream->StopContinuousRead());
}

}  // namespace
}  // namespace kernelbackend
