/*
 * Exercises shared ownership in CSimpleRefPtr through copies, assignments and destruction in
 * varying order. Tracked objects log their id in a global list as they are destroyed, so a test
 * can tell whether an object was deleted, how often and in what order; the fixture empties that
 * list first.
 */
#include "utils/pointer/SimpleRefPtr.h"

#include <gtest/gtest.h>

#include <vector>

using NVexmoorPointer::CSimpleRefPtr;

namespace {

std::vector<int> g_Deleted;

struct Base {
    virtual ~Base() = default;
};

// Deleted through Base: the record shows the virtual destructor ran.
struct Tracked : Base {
    explicit Tracked(int i_Id) : id(i_Id) {}
    ~Tracked() override { g_Deleted.push_back(id); }
    int id;
};

class SimpleRefPtrTest : public ::testing::Test {
protected:
    void SetUp() override { g_Deleted.clear(); }
};

TEST_F(SimpleRefPtrTest, EmptyHandlesShareABlockAndDeleteNothing)
{
    {
        CSimpleRefPtr<Base> empty;
        EXPECT_EQ(empty.Get(), nullptr);
        CSimpleRefPtr<Base> copy(empty);
        EXPECT_EQ(copy.Get(), nullptr);
        CSimpleRefPtr<Base> wrappedNull(nullptr);
        EXPECT_EQ(wrappedNull.Get(), nullptr);
    }
    EXPECT_TRUE(g_Deleted.empty());
}

TEST_F(SimpleRefPtrTest, LastOfThreeHandlesDeletesOnceThroughTheVirtualDestructor)
{
    // Handles on the heap let the test choose the order of destruction: the first and third go,
    // and the middle one is left as last owner.
    auto* first = new CSimpleRefPtr<Base>(new Tracked(1));
    auto* second = new CSimpleRefPtr<Base>(*first);
    auto* third = new CSimpleRefPtr<Base>(*second);
    delete first;
    delete third;
    EXPECT_TRUE(g_Deleted.empty());
    EXPECT_NE(second->Get(), nullptr);
    delete second;
    EXPECT_EQ(g_Deleted, std::vector<int>{1});
}

TEST_F(SimpleRefPtrTest, SelfAndSameBlockAssignmentKeepTheObject)
{
    CSimpleRefPtr<Base> handle(new Tracked(1));
    CSimpleRefPtr<Base> sameBlock(handle);
    CSimpleRefPtr<Base>& alias = handle;
    // Two handles share the block here, and each of these three assignments must leave its count
    // at two.
    handle = alias;
    handle = sameBlock;
    sameBlock = handle;
    EXPECT_TRUE(g_Deleted.empty());
    {
        // Were the count off, the object would go with these two.
        CSimpleRefPtr<Base> dropped(handle);
    }
    // Drops the second handle, so the object now lives by handle alone.
    sameBlock = CSimpleRefPtr<Base>();
    EXPECT_TRUE(g_Deleted.empty());
    EXPECT_NE(handle.Get(), nullptr);
}

TEST_F(SimpleRefPtrTest, AssigningOverTheLastHandleDeletesItsObjectAndSharesTheNewOne)
{
    CSimpleRefPtr<Base> a(new Tracked(1));
    CSimpleRefPtr<Base> b(new Tracked(2));
    Base* y = b.Get();
    // Object 1 loses its only handle and is deleted here, while object 2 is now held by both a and
    // b.
    a = b;
    EXPECT_EQ(g_Deleted, std::vector<int>{1});
    EXPECT_EQ(a.Get(), y);
    b = CSimpleRefPtr<Base>();
    EXPECT_EQ(g_Deleted, std::vector<int>{1});  // a still holds Y
    a = CSimpleRefPtr<Base>();
    EXPECT_EQ(g_Deleted, (std::vector<int>{1, 2}));
}

// The object being assigned over may own the source handle itself: the source
// must stay valid until the new block is referenced.
struct Owner : Base {
    explicit Owner(CSimpleRefPtr<Base> i_Inner) : inner(i_Inner) {}
    CSimpleRefPtr<Base> inner;
};

TEST_F(SimpleRefPtrTest, AssigningFromAHandleOwnedByTheReplacedObject)
{
    // The temporary handles are gone after this statement: outer alone keeps the Owner, and its
    // inner alone keeps Tracked 7.
    CSimpleRefPtr<Base> outer(new Owner(CSimpleRefPtr<Base>(new Tracked(7))));
    const CSimpleRefPtr<Base>& inner = static_cast<Owner*>(outer.Get())->inner;
    // Replacing the Owner destroys the very handle that inner refers to. Were the old block
    // released before the new one is referenced, Tracked 7 would be deleted too. After this line
    // inner dangles and must not be used.
    outer = inner;
    ASSERT_NE(outer.Get(), nullptr);
    EXPECT_EQ(static_cast<Tracked*>(outer.Get())->id, 7);
    EXPECT_TRUE(g_Deleted.empty());
}

}  // namespace
