// The allocation counter as the benchmarks use it: this program, which holds
// the counter's own code too, is the product, and the simulated platform's
// library is foreign.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <thread>

#include "simplatform/CoreFoundation.h"
#include "simplatform/IOKitLib.h"
#include "tests/support/AllocationCounter.h"

namespace {

using testsupport::AllocationAttribution;
using testsupport::AttributedAllocations;

// Operator calls rather than new-expressions, which the compiler may leave out.
void allocateHere()
{
    ::operator delete(::operator new(16));
}

// Allocations made by the platform's own code, none by this program's.
void allocateInThePlatform()
{
    // The matching dictionary belongs to the caller, so it is released here and nothing is left
    // behind. This program's frames are further out on the stack than the platform's, which is why
    // the allocations count as foreign.
    CFRelease(IOServiceMatching("IOUSBInterface"));
}

class AllocationCounterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // One function's address registers the whole object that holds it, so the operator calls
        // in the test bodies are the product's as well.
        testsupport::registerProductObjectOf(reinterpret_cast<const void*>(&allocateHere));
        testsupport::registerForeignLibrary("libSimPlatform");
    }

    // Runs before each test and also rebuilds the segment table. A failed assertion here keeps the
    // test body from running.
    void SetUp() override { ASSERT_TRUE(testsupport::librariesLocated()); }
};

TEST_F(AllocationCounterTest, CountsEveryFormOfNewOnce)
{
    // Larger than the header's alignment, so the aligned forms take the posix_memalign path.
    const std::align_val_t page{4096};
    const struct {
        const char* name;
        std::function<void()> allocate;
    } forms[] = {
        {"new", [] { ::operator delete(::operator new(8)); }},
        {"new[]", [] { ::operator delete[](::operator new[](8)); }},
        {"nothrow new", [] { ::operator delete(::operator new(8, std::nothrow)); }},
        {"nothrow new[]", [] { ::operator delete[](::operator new[](8, std::nothrow)); }},
        {"aligned new", [&] { ::operator delete(::operator new(8, page), page); }},
        {"aligned new[]", [&] { ::operator delete[](::operator new[](8, page), page); }},
        {"aligned nothrow new", [&] { ::operator delete(::operator new(8, page, std::nothrow), page); }},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        // Read after the trace is set up, so that only the form's own allocation falls between the
        // two readings.
        const std::uint64_t before = testsupport::allocationsMade();
        form.allocate();
        EXPECT_EQ(testsupport::allocationsMade() - before, 1u);
    }
}

TEST_F(AllocationCounterTest, OverAlignedBlocksAreAlignedAndWhole)
{
    for (const std::size_t alignment : {32u, 64u, 4096u}) {
        SCOPED_TRACE(alignment);
        void* block = ::operator new(1000, std::align_val_t{alignment});
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignment, 0u);
        // Writes every requested byte, so a block that was too short would be overrun here.
        std::memset(block, 0x5A, 1000);
        ::operator delete(block, std::align_val_t{alignment});
    }
}

TEST_F(AllocationCounterTest, AttributesEachAllocationToItsFirstRegisteredCaller)
{
    AttributedAllocations own;
    AttributedAllocations withPlatform;
    AttributedAllocations withThread;
    {
        // The inner scope ends the attribution before the expectations run, as they may allocate
        // too.
        AllocationAttribution attribution;
        allocateHere();
        own = attribution.counts();
        allocateInThePlatform();
        // Counts add up from the start of the attribution: the product's 1 from before is still in
        // here, beside the platform's own.
        withPlatform = attribution.counts();
        std::thread([] {
            for (int i = 0; i < 5; ++i)
                allocateHere();
        }).join();
        withThread = attribution.counts();
    }
    EXPECT_EQ(own.product, 1u);
    EXPECT_EQ(own.foreign, 0u);
    EXPECT_EQ(withPlatform.product, 1u) << "the platform's allocations are not the product's";
    EXPECT_GT(withPlatform.foreign, 0u);
    // At least 6, not exactly: starting a std::thread may allocate as well, and this program is
    // the one that starts it.
    EXPECT_GE(withThread.product, 1u + 5u) << "another thread's allocations are attributed too";
    EXPECT_EQ(withThread.unowned, 0u);
}

// Read while armed, checked once disarmed: an assertion may allocate itself.
TEST_F(AllocationCounterTest, FailsOnlyTheNthAllocationOfTheProduct)
{
    // Two product allocations with the platform's between them should give 2; the target is never
    // reached, so none fails.
    testsupport::failNthAllocation(testsupport::kCountOnly);
    allocateHere();
    allocateInThePlatform();
    allocateHere();
    const std::size_t counted = testsupport::countedAllocations();

    // Arming again restarts the count: allocateHere is 1, the platform's are passed over, and the
    // operator call in the try block is 2 and throws.
    testsupport::failNthAllocation(2);
    allocateHere();
    allocateInThePlatform();
    bool threw = false;
    try {
        ::operator delete(::operator new(16));
    } catch (const std::bad_alloc&) {
        threw = true;
    }
    testsupport::failNthAllocation(3);
    allocateHere();
    allocateHere();
    // Third after the two calls above, and failed as null because this form must not throw.
    // Nothing needs freeing.
    void* const third = ::operator new(16, std::nothrow);
    // Has to be read before disarming, which sets the count back to zero.
    const std::size_t failed = testsupport::failedAllocations();
    testsupport::failNthAllocation(0);

    EXPECT_EQ(counted, 2u) << "only the product's allocations are counted";
    EXPECT_TRUE(threw) << "the second allocation of the product failed";
    EXPECT_EQ(third, nullptr);
    EXPECT_EQ(failed, 1u);
}

TEST_F(AllocationCounterTest, HoldsTheProductsBlocksUntilTheyAreFreed)
{
    // Allocated before the attribution, so its header is not marked and freeing it later must
    // leave the held counts alone.
    void* before = ::operator new(10);
    AllocationAttribution attribution;
    // The baseline for the differences below, since the held counts run on across attributions.
    const testsupport::HeldBlocks start = testsupport::productHeapHeld();
    void* plain = ::operator new(100);
    void* aligned = ::operator new(200, std::align_val_t{64});
    const testsupport::HeldBlocks holding = testsupport::productHeapHeld();
    ::operator delete(before);
    ::operator delete(plain);
    ::operator delete(aligned, std::align_val_t{64});
    const testsupport::HeldBlocks end = testsupport::productHeapHeld();
    EXPECT_EQ(holding.blocks - start.blocks, 2u);
    // 100 + 200 bytes as requested; neither the headers nor the padding for the alignment of 64
    // are included.
    EXPECT_EQ(holding.bytes - start.bytes, 300u);
    EXPECT_EQ(end.blocks, start.blocks) << "a block from before the attribution is not counted";
    EXPECT_EQ(end.bytes, start.bytes);
}

}  // namespace
