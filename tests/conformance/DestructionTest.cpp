// A pipe destroyed while its stream is on, by each way its last handle can
// go: the read in flight is ended, nothing is left behind (the fixture's
// TearDown checks), and the interface can be opened again by a new pipe.
// That new pipe's polls run the thread's run loop, where any completion the
// old pipe left behind would arrive.
#include <string>
#include <tuple>

#include "tests/conformance/ConformanceTest.h"

namespace conformance {
namespace {

enum class StreamState {
    NotStarted,
    PacketsWaiting,  // unread packets in the ring, a read outstanding
    RingEmpty,       // every packet taken, a read outstanding
    RingFull,        // a ring's worth unread, more held by the device
    Ended,           // an input error ended the stream; it was not stopped
};

enum class LastHandle {
    RemoveIoPipe,        // the manager forgets it while it holds the last handle
    ManagerDestroyed,    // the manager's destruction drops the last handle
    HeldPastTheManager,  // the caller's handle goes after the manager
};

const char* nameOf(StreamState state)
{
    switch (state) {
    case StreamState::NotStarted: return "NotStarted";
    case StreamState::PacketsWaiting: return "PacketsWaiting";
    case StreamState::RingEmpty: return "RingEmpty";
    case StreamState::RingFull: return "RingFull";
    case StreamState::Ended: return "Ended";
    }
    return "?";
}

const char* nameOf(LastHandle how)
{
    switch (how) {
    case LastHandle::RemoveIoPipe: return "RemoveIoPipe";
    case LastHandle::ManagerDestroyed: return "ManagerDestroyed";
    case LastHandle::HeldPastTheManager: return "HeldPastTheManager";
    }
    return "?";
}

void PrintTo(StreamState state, std::ostream* os) { *os << nameOf(state); }
void PrintTo(LastHandle how, std::ostream* os) { *os << nameOf(how); }

class DestroyMidStreamTest : public ConformanceTest,
                             public ::testing::WithParamInterface<std::tuple<StreamState, LastHandle>> {
protected:
    // Brings the stream into `state`; the number of the first packet sent
    // that was not handed out.
    std::uint32_t enter(StreamState state)
    {
        if (state != StreamState::NotStarted) {
            EXPECT_TRUE(pipe->StartContinuousRead());
        }
        switch (state) {
        case StreamState::NotStarted:
            return 0;
        case StreamState::PacketsWaiting:
            sendNumbered(device, pipe, 0, 5);
            EXPECT_TRUE(IsConsecutive(take(pipe, 2), 0, 2));
            return 2;
        case StreamState::RingEmpty:
            sendNumbered(device, pipe, 0, 2);
            EXPECT_TRUE(IsConsecutive(take(pipe), 0, 2));
            return 2;
        case StreamState::RingFull:
            sendNumbered(device, pipe, 0, 1500);
            EXPECT_TRUE(IsConsecutive(take(pipe, 1), 0, 1));
            return 1;
        case StreamState::Ended:
            sendNumbered(device, pipe, 0, 1);
            bus->failNextInputTransfer(device);
            EXPECT_TRUE(IsConsecutive(take(pipe), 0, 1));
            EXPECT_TRUE(take(pipe).empty());
            return 1;
        }
        return 0;
    }

    void dropLastHandle(LastHandle how)
    {
        switch (how) {
        case LastHandle::RemoveIoPipe:
            pipe = Pipe();
            manager->RemoveIoPipe(manager->GetIoPipes().at(0).Get());
            EXPECT_TRUE(manager->GetIoPipes().empty());
            break;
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

TEST_P(DestroyMidStreamTest, EndsTheReadAndFreesTheInterface)
{
    const auto [state, how] = GetParam();
    ASSERT_TRUE(open(interruptShape(), silent()));
    const std::uint32_t firstUntaken = enter(state);
    dropLastHandle(how);
    ASSERT_NE(manager, nullptr);

    const std::vector<Pipe> pipes = enumerate();
    ASSERT_EQ(pipes.size(), 1u);
    expectFreshStream(pipes[0], device, firstUntaken);
}

INSTANTIATE_TEST_SUITE_P(
    States, DestroyMidStreamTest,
    ::testing::Combine(::testing::Values(StreamState::NotStarted, StreamState::PacketsWaiting,
                                         StreamState::RingEmpty, StreamState::RingFull,
                                         StreamState::Ended),
                       ::testing::Values(LastHandle::RemoveIoPipe, LastHandle::ManagerDestroyed,
                                         LastHandle::HeldPastTheManager)),
    [](const auto& info) {
        return std::string(nameOf(std::get<0>(info.param))) + "_" + nameOf(std::get<1>(info.param));
    });

}  // namespace
}  // namespace conformance
