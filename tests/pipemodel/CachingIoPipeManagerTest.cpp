// The pipe cache every back end shares: what stays, what is set up, what goes,
// over a back end whose interfaces and set-ups a test scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "common/CachingIoPipeManager.h"

namespace pipemodel {
namespace {

using Key = ACachingIoPipeManager::TKey;
using Pipe = NVexmoorPointer::CSimpleRefPtr<AIoPipe>;

// A pipe that knows the key it was set up for, and counts the pipes alive.
class KeyedPipe : public AIoPipe {
public:
    KeyedPipe(Key key, int* live) : key_(key), live_(live) { ++*live_; }
    ~KeyedPipe() override { --*live_; }

    int GetOutputReportSize() const override { return 0; }
    int GetInputReportSize() const override { return 0; }
    bool WriteReadMultiplePackets(const std::vector<unsigned char*>&,
                                  const std::vector<unsigned char*>&, std::int32_t*,
                                  std::int32_t) override
    {
        return false;
    }
    bool StartContinuousRead() override { return false; }
    bool StopContinuousRead() override { return false; }
    bool ContinuousRead(BYTE*) override { return false; }
    EIoPipeFailure GetLastFailure() const override { return IO_PIPE_FAILURE_BUSY; }
    const CUsbDeviceDescription& GetDeviceDescription() const override { return description_; }

    Key key() const { return key_; }

private:
    Key key_;
    int* live_;
    CUsbDeviceDescription description_{static_cast<std::uint16_t>(key_), 0, {}, {}, {}, ""};
};

Key keyOf(const Pipe& pipe) { return static_cast<const KeyedPipe*>(pipe.Get())->key(); }

// One interface as the back end finds it.
struct Offer {
    Key key;
    bool setUpWorks = true;
    // Whether the pipe cached for the key still serves the interface.
    bool cachedIsCurrent = true;
    // Whether a set-up that fails tells the update why (the pipe says BUSY).
    bool refuses = false;
};

// A back end that finds the interfaces the test lists, in the listed order.
class ScriptedManager : public ACachingIoPipeManager {
public:
    std::vector<Offer> present;
    // After adding them all, the enumeration runs out of memory.
    bool failAfterAdding = false;
    // The keys set up by the last update, in order.
    std::vector<Key> setUps;
    int live = 0;

private:
    void FindInterfaces(CUpdate& update) override
    {
        setUps.clear();
        for (const Offer& offer : present) {
            update.Add(
                offer.key, [&](const AIoPipe&) { return offer.cachedIsCurrent; },
                [&]() -> std::unique_ptr<AIoPipe> {
                    setUps.push_back(offer.key);
                    if (offer.refuses)
                        update.Refuse(offer.key, KeyedPipe(offer.key, &live));
                    if (!offer.setUpWorks)
                        return nullptr;
                    return std::make_unique<KeyedPipe>(offer.key, &live);
                });
        }
        if (failAfterAdding)
            throw std::bad_alloc();
    }
};

std::vector<Key> keysOf(const std::vector<Pipe>& pipes)
{
    std::vector<Key> keys;
    for (const Pipe& pipe : pipes)
        keys.push_back(keyOf(pipe));
    return keys;
}

Offer works(Key key) { return {key}; }
Offer failsToSetUp(Key key) { return {key, false}; }
// The cached pipe no longer serves the interface; a new one sets up.
Offer stale(Key key) { return {key, true, false}; }
Offer refused(Key key) { return {key, false, true, true}; }

struct Update {
    std::vector<Offer> present;
    // Afterwards: the cache's keys in its order, and the keys set up.
    std::vector<Key> listed;
    std::vector<Key> setUp;
};

struct CacheCase {
    const char* name;
    std::vector<Update> updates;
};

void PrintTo(const CacheCase& c, std::ostream* os) { *os << c.name; }

class CacheTest : public ::testing::TestWithParam<CacheCase> {};

TEST_P(CacheTest, KeepsWhatIsPresentAndSetsUpOnlyWhatIsNew)
{
    ScriptedManager manager;
    std::map<Key, AIoPipe*> before;
    for (std::size_t round = 0; round < GetParam().updates.size(); ++round) {
        const Update& update = GetParam().updates[round];
        SCOPED_TRACE("update " + std::to_string(round + 1));
        manager.present = update.present;
        manager.UpdateIoPipes();
        const std::vector<Pipe> pipes = manager.GetIoPipes();
        EXPECT_EQ(keysOf(pipes), update.listed);
        EXPECT_EQ(manager.setUps, update.setUp);

        // A pipe not set up again is the same object as before; one set up
        // again is a new one.
        std::map<Key, AIoPipe*> now;
        for (const Pipe& pipe : pipes) {
            now[keyOf(pipe)] = pipe.Get();
            const bool setUpNow = std::count(update.setUp.begin(), update.setUp.end(), keyOf(pipe)) > 0;
            if (!setUpNow) {
                EXPECT_EQ(pipe.Get(), before[keyOf(pipe)]) << "key " << keyOf(pipe);
            }
        }
        before = now;
        EXPECT_EQ(manager.live, static_cast<int>(pipes.size())) << "the pipes dropped are destroyed";
    }
}

constexpr Key kRegistryId = 0x100000010ull;  // wider than 32 bits

INSTANTIATE_TEST_SUITE_P(
    Updates, CacheTest,
    ::testing::Values(
        CacheCase{"ListsInAscendingKeyOrderWhateverTheOrderFound",
                  {{{works(300), works(kRegistryId), works(7)}, {7, 300, kRegistryId}, {300, kRegistryId, 7}}}},
        CacheCase{"KeepsAPipeWithoutSettingItUpAgain",
                  {{{works(5)}, {5}, {5}}, {{works(5)}, {5}, {}}, {{works(5)}, {5}, {}}}},
        CacheCase{"DropsThePipesOfInterfacesThatHaveGone",
                  {{{works(5), works(6)}, {5, 6}, {5, 6}}, {{works(6)}, {6}, {}}, {{}, {}, {}}}},
        CacheCase{"NewInterfaceBesideAKeptOne",
                  {{{works(6)}, {6}, {6}}, {{works(9), works(6), works(2)}, {2, 6, 9}, {9, 2}}}},
        CacheCase{"FailedSetUpStaysOutAndIsTriedAgainAtTheNextUpdate",
                  {{{failsToSetUp(5), works(6)}, {6}, {5, 6}}, {{works(5), works(6)}, {5, 6}, {5}}}},
        CacheCase{"ReplacesAPipeThatNoLongerServesItsInterface",
                  {{{works(5), works(6)}, {5, 6}, {5, 6}}, {{stale(5), works(6)}, {5, 6}, {5}}}},
        CacheCase{"ReplacementThatFailsLeavesTheInterfaceWithoutAPipe",
                  {{{works(5)}, {5}, {5}}, {{{5, false, false}}, {}, {5}}, {{works(5)}, {5}, {5}}}},
        CacheCase{"KeyFoundTwiceInOneUpdateIsSetUpOnce",
                  {{{works(5), works(5)}, {5}, {5}}, {{works(5), stale(5)}, {5}, {}}}},
        CacheCase{"KeyFoundTwiceAfterAFailedSetUpWaitsForTheNextUpdate",
                  {{{failsToSetUp(5), works(5)}, {}, {5}}, {{works(5)}, {5}, {5}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// One interface as GetPresentInterfaces lists it: its key, whether it has a
// pipe, why it has none.
struct Listed {
    Key key;
    bool hasPipe;
    EIoPipeFailure failure;
    bool operator==(const Listed& other) const
    {
        return key == other.key && hasPipe == other.hasPipe && failure == other.failure;
    }
};

void PrintTo(const Listed& listed, std::ostream* os)
{
    *os << "{" << listed.key << (listed.hasPipe ? ", pipe" : ", no pipe") << ", " << listed.failure << "}";
}

Listed withPipe(Key key) { return {key, true, IO_PIPE_FAILURE_NONE}; }
Listed refusedBusy(Key key) { return {key, false, IO_PIPE_FAILURE_BUSY}; }

struct PresentCase {
    const char* name;
    // Each update's interfaces, and what is listed after it.
    std::vector<std::pair<std::vector<Offer>, std::vector<Listed>>> updates;
};

void PrintTo(const PresentCase& c, std::ostream* os) { *os << c.name; }

class PresentInterfacesTest : public ::testing::TestWithParam<PresentCase> {};

TEST_P(PresentInterfacesTest, ListsThePipesAndTheRefusalsOfTheLastUpdate)
{
    ScriptedManager manager;
    for (std::size_t round = 0; round < GetParam().updates.size(); ++round) {
        SCOPED_TRACE("update " + std::to_string(round + 1));
        manager.present = GetParam().updates[round].first;
        manager.UpdateIoPipes();
        std::vector<Listed> listed;
        for (const AIoPipeManager::CPresentInterface& interface : manager.GetPresentInterfaces()) {
            listed.push_back({interface.m_Key, interface.m_pIoPipe.Get() != nullptr, interface.m_SetUpFailure});
            // The description is the pipe's, or the one the failed pipe had.
            EXPECT_EQ(interface.m_Description.m_VendorId, static_cast<std::uint16_t>(interface.m_Key));
            if (interface.m_pIoPipe.Get() != nullptr) {
                EXPECT_EQ(keyOf(interface.m_pIoPipe), interface.m_Key);
            }
        }
        EXPECT_EQ(listed, GetParam().updates[round].second);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Updates, PresentInterfacesTest,
    ::testing::Values(
        PresentCase{"PipesAndRefusalsInKeyOrder",
                    {{{works(9), refused(3), works(5), refused(kRegistryId)},
                      {refusedBusy(3), withPipe(5), withPipe(9), refusedBusy(kRegistryId)}}}},
        PresentCase{"ARefusalLastsUntilTheNextUpdate",
                    {{{refused(3)}, {refusedBusy(3)}}, {{works(3)}, {withPipe(3)}}, {{}, {}}}},
        PresentCase{"AKeptPipeIsListedAgainAndAGoneOneIsNot",
                    {{{works(5), works(6)}, {withPipe(5), withPipe(6)}}, {{works(6)}, {withPipe(6)}}}},
        PresentCase{"ASetUpThatSaysNothingIsNotListed", {{{failsToSetUp(4), works(5)}, {withPipe(5)}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PresentInterfaces, ARemovedPipeIsNotListedAndAFailedUpdateKeepsTheRefusals)
{
    ScriptedManager manager;
    manager.present = {works(5), refused(6)};
    manager.UpdateIoPipes();
    manager.RemoveIoPipe(manager.GetIoPipes()[0].Get());
    ASSERT_EQ(manager.GetPresentInterfaces().size(), 1u);
    EXPECT_EQ(manager.GetPresentInterfaces()[0].m_Key, 6u);

    manager.present = {works(7)};
    manager.failAfterAdding = true;
    EXPECT_THROW(manager.UpdateIoPipes(), std::bad_alloc);
    ASSERT_EQ(manager.GetPresentInterfaces().size(), 1u);
    EXPECT_EQ(manager.GetPresentInterfaces()[0].m_Key, 6u);
}

TEST(CacheUpdate, EnumerationThatRunsOutOfMemoryLeavesTheCacheAsItWas)
{
    ScriptedManager manager;
    manager.present = {works(5), works(6)};
    manager.UpdateIoPipes();
    const std::vector<Pipe> before = manager.GetIoPipes();

    manager.present = {works(6), works(7)};
    manager.failAfterAdding = true;
    EXPECT_THROW(manager.UpdateIoPipes(), std::bad_alloc);
    const std::vector<Pipe> after = manager.GetIoPipes();
    ASSERT_EQ(keysOf(after), (std::vector<Key>{5, 6}));
    EXPECT_EQ(after[0].Get(), before[0].Get());
    EXPECT_EQ(after[1].Get(), before[1].Get());
    EXPECT_EQ(manager.live, 2) << "the pipe set up for the update that failed is gone";

    manager.failAfterAdding = false;
    manager.UpdateIoPipes();
    EXPECT_EQ(keysOf(manager.GetIoPipes()), (std::vector<Key>{6, 7}));
    EXPECT_EQ(manager.setUps, std::vector<Key>{7});
}

}  // namespace
}  // namespace pipemodel
