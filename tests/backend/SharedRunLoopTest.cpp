// The pipe waits on the calling thread's run loop, which other code of that
// thread shares: its stops and its sources must leave the pipe's results as
// they are specified.
#include <string>

#include "tests/support/simulated/SimulatedPipeTest.h"

namespace test {
namespace {

using namespace testsupport;

enum class Wait { Transaction, Poll };

struct StrayStopCase {
    const char* name;
    Wait wait;
};

void PrintTo(const StrayStopCase& c, std::ostream* os) { *os << c.name; }

class StrayStopTest : public SimulatedPipeTest, public ::testing::WithParamInterface<StrayStopCase> {};

// A CFRunLoopStop while the loop does not run has no effect on the platform:
// the next wait still lasts until its reply.
TEST_P(StrayStopTest, AStopWhileTheLoopIsNotRunningLeavesTheNextWaitAlone)
{
    openManagedPipe(supportedEcho64(), sim::echo(5ms));
    const Bytes sent = report(64, 0x61);
    if (GetParam().wait == Wait::Transaction) {
        CFRunLoopStop(CFRunLoopGetCurrent());
        const Exchange exchange = writeRead({sent}, 1);
        EXPECT_TRUE(exchange.result);
        EXPECT_EQ(exchange.elapsed, 5ms);
        EXPECT_EQ(exchange.read, std::vector<Bytes>{sent});
    } else {
        ASSERT_TRUE(pipe_->StartContinuousRead());
        ASSERT_TRUE(writeRead({sent}, 0).result);
        CFRunLoopStop(CFRunLoopGetCurrent());
        Bytes packet;
        EXPECT_TRUE(continuousRead(&packet));
        EXPECT_EQ(packet, sent);
        EXPECT_EQ(sim::now(), 10ms) << "a full poll, which took the reply at 5 ms";
        EXPECT_TRUE(pipe_->StopContinuousRead());
    }
}

INSTANTIATE_TEST_SUITE_P(Waits, StrayStopTest,
                         ::testing::Values(StrayStopCase{"Transaction", Wait::Transaction},
                                           StrayStopCase{"Poll", Wait::Poll}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace test
