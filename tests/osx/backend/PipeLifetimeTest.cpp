// A pipe destroyed while its stream is on: the read is ended and the source
// taken off the run loop it was put on before the interface goes, so that no
// completion can reach the destroyed pipe; the source is released only then.
#include <string>
#include <thread>
#include <vector>

#include "tests/osx/SimulatedPipeTest.h"

namespace test {
namespace {

using namespace osxtest;

sim::DeviceModel streamingModel()
{
    return modelWith({sim::interruptIn(1, 16), sim::interruptOut(2, 16)});
}

// The position of the first call of `operation` in `calls`, with an argument
// naming an object of `kind` if one is given; calls.size() if none.
std::size_t firstOf(const std::vector<sim::Call>& calls, const std::string& operation,
                    const std::string& kind = "")
{
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].operation != operation)
            continue;
        if (kind.empty())
            return i;
        for (const auto& [name, value] : calls[i].arguments) {
            if (value.rfind(kind + "#", 0) == 0)
                return i;
        }
    }
    return calls.size();
}

enum class StreamState { Streaming, Ended, Full, LateAbortOwed };

struct DestroyCase {
    const char* name;
    StreamState state;
    bool aborts;  // a read is outstanding, so the destruction aborts it
};

void PrintTo(const DestroyCase& c, std::ostream* os) { *os << c.name; }

class DestroyWhileStreamingTest : public SimulatedPipeTest,
                                  public ::testing::WithParamInterface<DestroyCase> {};

TEST_P(DestroyWhileStreamingTest, EndsTheReadBeforeTheInterfaceGoes)
{
    const DestroyCase& c = GetParam();
    const sim::DeviceId device = plug(streamingModel(), sim::stream(1ms, 16));
    pipe = openPipe(device);
    ASSERT_TRUE(pipe->StartContinuousRead());
    switch (c.state) {
    case StreamState::Streaming:
        ASSERT_TRUE(poll(pipe));
        break;
    case StreamState::Ended:
        sim::failTransfers(device, kIOReturnNotResponding);
        take(pipe);
        break;
    case StreamState::Full:
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.5, false);
        break;
    case StreamState::LateAbortOwed:
        // The read given up on the way out completes long after the pipe is gone.
        sim::delayAbortCompletions(device, 5s);
        ASSERT_TRUE(poll(pipe));
        break;
    }
    const std::size_t mark = sim::mark();
    pipe = Pipe();

    const std::vector<sim::Call> calls = sim::callsSince(mark);
    const std::size_t close = firstOf(calls, "USBInterfaceClose");
    ASSERT_LT(close, calls.size());
    const std::size_t removed = firstOf(calls, "CFRunLoopRemoveSource");
    EXPECT_LT(removed, close);
    const std::size_t released = firstOf(calls, "CFRelease", "CFRunLoopSource");
    ASSERT_LT(released, calls.size());
    EXPECT_LT(removed, released);
    if (c.aborts)
        EXPECT_LT(firstOf(calls, "AbortPipe"), close);
    else
        EXPECT_EQ(firstOf(calls, "AbortPipe"), calls.size());
    EXPECT_EQ(sim::sourcesOnRunLoops(), 0u);
    EXPECT_EQ(sim::outstandingReads(), 0u);
    // Whatever is still on its way never gets anywhere.
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 6.0, false);
}

INSTANTIATE_TEST_SUITE_P(States, DestroyWhileStreamingTest,
                         ::testing::Values(DestroyCase{"Streaming", StreamState::Streaming, true},
                                           DestroyCase{"Ended", StreamState::Ended, false},
                                           DestroyCase{"RingFull", StreamState::Full, false},
                                           DestroyCase{"LateAbortCompletion",
                                                       StreamState::LateAbortOwed, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatedPipeTest, DestroyOnAnotherThreadTakesTheSourceOffTheStreamsRunLoop)
{
    const std::size_t start = sim::mark();
    pipe = openPipe(plug(streamingModel(), sim::stream(1ms, 16)));
    ASSERT_TRUE(pipe->StartContinuousRead());
    ASSERT_TRUE(poll(pipe));
    const std::size_t mark = sim::mark();
    std::thread([&] { pipe = Pipe(); }).join();

    EXPECT_EQ(sim::sourcesOnRunLoops(), 0u);
    EXPECT_EQ(sim::outstandingReads(), 0u);
    const std::vector<sim::Call> adds = callsNamed(sim::callsSince(start), "CFRunLoopAddSource");
    const std::vector<sim::Call> removes = callsNamed(sim::callsSince(mark), "CFRunLoopRemoveSource");
    ASSERT_EQ(adds.size(), 1u);
    ASSERT_EQ(removes.size(), 1u);
    EXPECT_EQ(removes[0].argument("rl"), adds[0].argument("rl"));
    EXPECT_EQ(removes[0].argument("source"), adds[0].argument("source"));
    EXPECT_NE(removes[0].thread, adds[0].thread);
    // The stream's run loop belongs to this thread; nothing may run on it any more.
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0, false);
}

}  // namespace
}  // namespace test
