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

    Key key() const { return key_; }

private:
    Key key_;
    int* live_;
};

Key keyOf(const Pipe& pipe) { return static_cast<const KeyedPipe*>(pipe.Get())->key(); }

// One interface as the back end finds it.
struct Offer {
    Key key;
    bool setUpWorks = true;
    // Whether the pipe cached for the key still serves the interface.
    bool cachedIsCurrent = true;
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
