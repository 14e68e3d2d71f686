// A pipe's end in every state it can be in (PipeStates.h): its device goes,
// or its last handle is dropped in each way it can be.
//
// After an unplug every call answers its failure result at once, sending
// nothing; the ring still hands out what it held, then nothing; the next
// enumeration drops the pipe, which a held handle keeps alive with its sizes;
// and once it goes nothing is left behind (the fixture's TearDown checks).
// After the last handle goes, the interface is free for a new pipe, whose
// stream hands out nothing the old one had. That new pipe's polls run the
// thread's event handling, where anything the old pipe left behind would
// arrive.
#include <string>
#include <tuple>

#include "tests/conformance/PipeStates.h"

namespace conformance {

void PrintTo(const PipeState& state, std::ostream* os)
{
    *os << state.name;
}

namespace {

using testsupport::reports;

// A write-read waits for `expected` packets, of which the device has sent
// `sentBytes` bytes, when the device goes `after`. The unplug fails the read,
// so there is nothing to abort: the call ends there and then.
PipeState unpluggedWhileWaiting(const char* name, std::size_t sentBytes, std::size_t expected, Duration after)
{
    return {name, silent,
            [=](ConformanceTest& t) {
                if (sentBytes > 0)
                    t.bus->sendInput(t.device, testsupport::report(sentBytes, 7));
                const Duration scheduled = t.bus->now();
                t.bus->unplugAfter(t.device, after);
                EXPECT_FALSE(t.exchange(t.pipe, Packets(1, 64), Packets(expected, 64)).result);
                t.expectElapsed(t.bus->now() - scheduled, after, after);
            },
            true};
}

std::vector<PipeState> commonPipeStates()
{
    const auto echoing = [] { return echo(1ms); };
    return {
        {"Idle", silent, [](ConformanceTest&) {}},
        {"IdleAfterAnExchange", echoing,
         [](ConformanceTest& t) {
             const Packets write(reports(2, 64, 1));
             const Packets read(2, 64);
             EXPECT_TRUE(t.exchange(t.pipe, write, read).result);
             EXPECT_EQ(read.all(), write.all());
         }},
        {"TimedOut", silent,
         [](ConformanceTest& t) {
             const Exchange done = t.exchange(t.pipe, Packets(1, 64), Packets(1, 64), 100);
             EXPECT_FALSE(done.result);
             t.expectElapsed(done.elapsed, 100ms, 100ms + kAbortWait);
         }},
        unpluggedWhileWaiting("WaitingForAReply", 0, 1, 200ms),
        unpluggedWhileWaiting("WaitingForTheRestOfAShortTransfer", 64, 2, 300ms),
        {"StreamWithPacketsWaiting", silent,
         [](ConformanceTest& t) {
             ASSERT_TRUE(t.pipe->StartContinuousRead());
             t.sendNumbered(t.device, t.pipe, 0, 3);
             EXPECT_TRUE(IsConsecutive(t.take(t.pipe, 1), 0, 1));
         },
         false, true, 1, 2},
        {"StreamWithRingEmpty", silent,
         [](ConformanceTest& t) {
             ASSERT_TRUE(t.pipe->StartContinuousRead());
             t.sendNumbered(t.device, t.pipe, 0, 2);
             EXPECT_TRUE(IsConsecutive(t.take(t.pipe), 0, 2));
         },
         false, true, 2, 0},
        // The device goes during a poll that finds the ring empty.
        {"PollingWhenTheDeviceGoes", silent,
         [](ConformanceTest& t) {
             ASSERT_TRUE(t.pipe->StartContinuousRead());
             t.sendNumbered(t.device, t.pipe, 0, 2);
             EXPECT_TRUE(IsConsecutive(t.take(t.pipe), 0, 2));
             t.bus->unplugAfter(t.device, 5ms);
             const Duration start = t.bus->now();
             EXPECT_FALSE(t.poll(t.pipe));
             t.expectElapsed(t.bus->now() - start, 0ms, kPollWait);
         },
         true, true, 2, 0},
        {"StreamEndedByAnError", silent,
         [](ConformanceTest& t) {
             ASSERT_TRUE(t.pipe->StartContinuousRead());
             t.sendNumbered(t.device, t.pipe, 0, 1);
             t.bus->failNextInputTransfer(t.device);
             EXPECT_TRUE(IsConsecutive(t.take(t.pipe), 0, 1));
             EXPECT_TRUE(t.take(t.pipe).empty());
         },
         false, true, 1, 0},
        {"StreamStopped", silent,
         [](ConformanceTest& t) {
             ASSERT_TRUE(t.pipe->StartContinuousRead());
             t.sendNumbered(t.device, t.pipe, 0, 2);
             EXPECT_TRUE(IsConsecutive(t.take(t.pipe, 1), 0, 1));
             EXPECT_TRUE(t.pipe->StopContinuousRead());
         },
         false, false, 1, 0},
    };
}

std::vector<PipeState> allPipeStates()
{
    std::vector<PipeState> states = commonPipeStates();
    for (PipeState& state : BackEndPipeStates())
        states.push_back(std::move(state));
    return states;
}

// The states a test can end from outside, once `enter` has returned.
std::vector<PipeState> pipeStatesBetweenCalls()
{
    std::vector<PipeState> states;
    for (PipeState& state : allPipeStates()) {
        if (!state.unplugsItself)
            states.push_back(std::move(state));
    }
    return states;
}

class PipeStateTest : public ConformanceTest {
protected:
    void enter(const PipeState& state)
    {
        ASSERT_TRUE(open(interruptShape(), state.behaviour()));
        SCOPED_TRACE("entering " + state.name);
        state.enter(*this);
    }
};

class UnplugMatrixTest : public PipeStateTest, public ::testing::WithParamInterface<PipeState> {};

TEST_P(UnplugMatrixTest, EveryCallFailsAtOnceAndNothingIsLeftBehind)
{
    const PipeState& state = GetParam();
    enter(state);
    if (HasFatalFailure())
        return;
    if (!state.unplugsItself)
        bus->unplug(device);

    const std::size_t outputs = bus->outputsReceived(device).size();
    if (state.isStreaming) {
        EXPECT_TRUE(IsConsecutive(take(pipe), state.firstUntaken, state.held))
            << "what the ring held comes out, then nothing";
        EXPECT_TRUE(pipe->StopContinuousRead());
    }
    EXPECT_EQ(pipe->GetInputReportSize(), 64);
    EXPECT_EQ(pipe->GetOutputReportSize(), 64);
    EXPECT_FALSE(pipe->StartContinuousRead());
    EXPECT_FALSE(poll(pipe));
    EXPECT_FALSE(pipe->StopContinuousRead());
    const Exchange writeRead = exchange(pipe, Packets(1, 64), Packets(1, 64));
    EXPECT_FALSE(writeRead.result);
    expectElapsed(writeRead.elapsed, 0ms, 0ms);
    EXPECT_FALSE(exchange(pipe, Packets(1, 64), Packets(0, 0)).result);
    EXPECT_EQ(bus->outputsReceived(device).size(), outputs) << "a failed call sent output";

    EXPECT_TRUE(enumerate().empty()) << "the next enumeration drops the pipe";
    EXPECT_EQ(manager->GetIoPipe(pipe.Get()).Get(), nullptr);
    detach();
}

INSTANTIATE_TEST_SUITE_P(States, UnplugMatrixTest, ::testing::ValuesIn(allPipeStates()),
                         [](const auto& info) { return info.param.name; });

enum class LastHandle {
    RemoveIoPipe,        // the manager forgets it while it holds the last handle
    ManagerDestroyed,    // the manager's destruction drops the last handle
    HeldPastTheManager,  // the caller's handle goes after the manager
};

const char* nameOf(LastHandle how)
{
    switch (how) {
    case LastHandle::RemoveIoPipe: return "RemoveIoPipe";
    case LastHandle::ManagerDestroyed: return "ManagerDestroyed";
    case LastHandle::HeldPastTheManager: return "HeldPastTheManager";
    }
    return "?";
}

void PrintTo(LastHandle how, std::ostream* os) { *os << nameOf(how); }

class DestroyMatrixTest : public PipeStateTest,
                          public ::testing::WithParamInterface<std::tuple<PipeState, LastHandle>> {
protected:
    void dropLastHandle(LastHandle how)
    {
        switch (how) {
        case LastHandle::RemoveIoPipe: {
            AIoPipe* const identity = pipe.Get();
            pipe = Pipe();
            manager->RemoveIoPipe(identity);
            EXPECT_EQ(manager->GetIoPipe(identity).Get(), nullptr);
            break;
        }
        case LastHandle::ManagerDestroyed:
            pipe = Pipe();
            manager.reset();
            manager = bus->createManager();
            break;
        case LastHandle::HeldPastTheManager:
            manager.reset();
            pipe = Pipe();
            manager = bus->createManager();
            break;
        }
    }
};

TEST_P(DestroyMatrixTest, EndsWhatIsInFlightAndFreesTheInterface)
{
    const auto& [state, how] = GetParam();
    enter(state);
    if (HasFatalFailure())
        return;
    dropLastHandle(how);
    ASSERT_NE(manager, nullptr);

    const std::vector<Pipe> pipes = enumerate();
    ASSERT_EQ(pipes.size(), 1u);
    expectFreshStream(pipes[0], device, state.firstUntaken);
}

INSTANTIATE_TEST_SUITE_P(
    States, DestroyMatrixTest,
    ::testing::Combine(::testing::ValuesIn(pipeStatesBetweenCalls()),
                       ::testing::Values(LastHandle::RemoveIoPipe, LastHandle::ManagerDestroyed,
                                         LastHandle::HeldPastTheManager)),
    [](const auto& info) { return std::get<0>(info.param).name + "_" + nameOf(std::get<1>(info.param)); });

}  // namespace
}  // namespace conformance
