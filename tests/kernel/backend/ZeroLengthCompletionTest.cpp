// A HID gadget served by the kernel's f_hid, whose host sees a zero-length
// IN completion beside each report: a zero-length completion is no report,
// in a transaction and in a stream.
#include "devices/Behaviours.h"
#include "tests/kernel/backend/KernelBackendTest.h"
#include "tests/support/Reports.h"

namespace kernelbackend {
namespace {

class ZeroLengthCompletionTest : public KernelBackendTest {
protected:
    void SetUp() override
    {
        KernelBackendTest::SetUp();
        device = gadgets().plug(supportedDevice(), devices::echo(devices::Duration::zero()),
                                GadgetDevice::HidFunction::KernelHid);
        const std::vector<Pipe> pipes = enumerate();
        ASSERT_EQ(pipes.size(), 1u);
        pipe = pipes[0];
    }
};

TEST_F(ZeroLengthCompletionTest, TransactionsGetEveryReportOnce)
{
    for (std::size_t count : {1, 3, 10}) {
        std::vector<Bytes> reports;
        for (std::size_t i = 0; i < count; ++i)
            reports.push_back(testsupport::numberedReport(64, static_cast<std::uint32_t>(100 * count + i)));
        const Packets write(reports);
        const Packets read(count, 64, 0xAA);
        EXPECT_TRUE(exchange(pipe, write, read, kLimitMilliseconds).result) << count << " packets";
        EXPECT_EQ(read.all(), reports) << count << " packets";
    }
}

TEST_F(ZeroLengthCompletionTest, StreamHandsOutEveryReportOnce)
{
    ASSERT_TRUE(pipe->StartContinuousRead());
    sendNumbered(device, pipe, 0, 50);
    EXPECT_TRUE(conformance::IsConsecutive(take(pipe), 0, 50));
    EXPECT_TRUE(pipe->StopContinuousRead());
}

}  // namespace
}  // namespace kernelbackend
