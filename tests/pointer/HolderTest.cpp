/*
 * Runs CHolder over a fake reference-counted object to pin down when a held pointer is released
 * and when it is handed over. The traits log each release in a global list, which the fixture
 * clears before each test, so a test can compare exactly which objects were released.
 */
#include "utils/pointer/Holder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A reference-counted stand-in for a platform interface.
struct FakeInterface {
    int references = 1;
};

std::vector<FakeInterface*> g_Released;

struct FakeTraits {
    typedef FakeInterface* HeldType;
    static HeldType EmptyValue() { return nullptr; }
    static void Release(HeldType& io_rValue)
    {
        --io_rValue->references;
        g_Released.push_back(io_rValue);
        io_rValue = nullptr;
    }
};

typedef NVexmoorPointer::CHolder<FakeTraits> Holder;

class HolderTest : public ::testing::Test {
protected:
    // The list outlives the fixture; uncleared, it would still hold pointers into the previous
    // test's objects.
    void SetUp() override { g_Released.clear(); }
    FakeInterface first, second;
};

TEST_F(HolderTest, ClearReleasesExactlyOnce)
{
    Holder holder;
    holder.Attach(&first);
    holder.Clear();
    holder.Clear();
    EXPECT_EQ(g_Released, std::vector<FakeInterface*>{&first});
    EXPECT_EQ(static_cast<FakeInterface*>(holder), nullptr);
}

TEST_F(HolderTest, DestructionReleasesWhatIsHeld)
{
    {
        Holder holder;
        holder.Attach(&first);
    }
    EXPECT_EQ(first.references, 0);
    {
        Holder empty;
    }
    // Still 1 from the first block: destroying an empty holder logs nothing.
    EXPECT_EQ(g_Released.size(), 1u);
}

TEST_F(HolderTest, AddressOfReleasesTheHeldInterfaceFirst)
{
    Holder holder;
    holder.Attach(&first);
    // The holder's own operator& yields the slot inside it, so a write through the pointer changes
    // what is held.
    FakeInterface** slot = &holder;
    EXPECT_EQ(g_Released, std::vector<FakeInterface*>{&first});
    EXPECT_EQ(*slot, nullptr);
    *slot = &second;  // what a creating call does through the out-parameter
    EXPECT_EQ(static_cast<FakeInterface*>(holder), &second);
}

TEST_F(HolderTest, DetachHandsTheReferenceOver)
{
    Holder empty;
    EXPECT_EQ(empty.Detach(), nullptr);
    FakeInterface* taken;
    {
        Holder holder;
        holder.Attach(&first);
        taken = holder.Detach();
    }
    EXPECT_EQ(taken, &first);
    // The reference now belongs to taken, so the holder's destructor had nothing left to release.
    EXPECT_TRUE(g_Released.empty());
    EXPECT_EQ(first.references, 1);
}

TEST_F(HolderTest, AttachReleasesTheOldInterfaceBeforeTakingTheNew)
{
    Holder holder;
    holder.Attach(&first);
    holder.Attach(&second);
    EXPECT_EQ(g_Released, std::vector<FakeInterface*>{&first});
    EXPECT_EQ(holder.operator->(), &second);
}

TEST_F(HolderTest, MovesBetweenHoldersWithoutExtraReleases)
{
    Holder member;
    {
        Holder local;
        *&local = &first;
        // Detach empties local before its scope ends, which leaves member as the only owner of
        // first.
        member.Attach(local.Detach());
    }
    EXPECT_TRUE(g_Released.empty());
    member.Clear();
    EXPECT_EQ(g_Released, std::vector<FakeInterface*>{&first});
}

}  // namespace
