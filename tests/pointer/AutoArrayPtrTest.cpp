/*
 * Checks that CAutoArrayPtr keeps its pointer and its reported size in step through construction,
 * repeated resizing and failed allocation.
 */
#include "utils/pointer/AutoArrayPtr.h"

#include <gtest/gtest.h>

#include <climits>
#include <array>

using NVexmoorPointer::CAutoArrayPtr;

TEST(AutoArrayPtrTest, StartsEmpty)
{
    CAutoArrayPtr<unsigned char> buffer;
    EXPECT_EQ(buffer.Get(), nullptr);
    EXPECT_EQ(buffer.GetSize(), 0);
}

TEST(AutoArrayPtrTest, SetSizeReplacesTheArrayWhateverTheSize)
{
    CAutoArrayPtr<unsigned char> buffer;
    // The second 16 covers a call with an unchanged size, 4 a shrink and 1000 a growth.
    for (int size : {16, 16, 4, 1000}) {
        SCOPED_TRACE(size);
        buffer.SetSize(size);
        ASSERT_NE(buffer.Get(), nullptr);
        EXPECT_EQ(buffer.GetSize(), size);
        buffer.Get()[size - 1] = 0x5a;  // the whole array is usable
    }
}

TEST(AutoArrayPtrTest, FailedAllocationLeavesNoArrayAndSizeZeroWithoutThrowing)
{
    // INT_MAX elements of one MiB each: two pebibytes, which no machine grants.
    typedef std::array<unsigned char, 1 << 20> Mebibyte;
    CAutoArrayPtr<Mebibyte> buffer;
    for (int size : {INT_MAX, -1}) {
        SCOPED_TRACE(size);
        // Each round starts from a live two-element array, so the null and the zero below come
        // from the failed call.
        buffer.SetSize(2);
        EXPECT_NO_THROW(buffer.SetSize(size));
        EXPECT_EQ(buffer.Get(), nullptr);
        EXPECT_EQ(buffer.GetSize(), 0);
    }
}
