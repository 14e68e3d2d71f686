// Every allocation the product makes during the session failed in turn. Each
// run ends every step in success, in its failure result or (from a manager or
// pipe call) in std::bad_alloc, and leaves nothing behind on the platform; the
// sanitizer build adds LeakSanitizer's check of the heap at exit.
#include <gtest/gtest.h>

#include <cstddef>
#include <iostream>

#include "Session.h"
#include "simplatform/Simulation.h"
#include "tests/support/AllocationCounter.h"

namespace reliability {
namespace {

using testsupport::countedAllocations;
using testsupport::failedAllocations;
using testsupport::failNthAllocation;
using testsupport::kCountOnly;

TEST(AllocationSweep, EveryProductAllocationOfTheSessionFailedInTurn)
{
    // The product is linked into this binary; the platform is a library of its own.
    testsupport::registerForeignLibrary("libSimPlatform");
    ASSERT_TRUE(testsupport::librariesLocated()) << "the simulated platform must be a shared object";
    sim::reset();
    plugSessionDevices();
    failNthAllocation(kCountOnly);
    const SessionReport baseline = runSession();
    const std::size_t allocations = countedAllocations();
    failNthAllocation(0);
    ASSERT_TRUE(baseline.allSucceeded()) << baseline.text();
    ASSERT_EQ(sim::accountingReport(), "");
    ASSERT_GT(allocations, 0u);

    SessionOptions options;
    options.allowOutOfMemory = true;
    std::size_t survived = 0;
    std::size_t escaped = 0;
    for (std::size_t n = 1; n <= allocations; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " failed");
        sim::reset();
        plugSessionDevices();
        failNthAllocation(n);
        const SessionReport report = runSession(options);
        const std::size_t failed = failedAllocations();
        failNthAllocation(0);
        const std::string accounting = sim::accountingReport();
        const bool ok = failed == 1 && report.violations.empty() && accounting.empty();
        EXPECT_TRUE(ok) << "allocation " << n << " of " << allocations << " failed ("
                        << failed << " refused):\n"
                        << report.text() << accounting;
        survived += ok ? 1 : 0;
        escaped += report.any(Outcome::OutOfMemory) ? 1 : 0;
    }
    std::cout << "allocation sweep: " << allocations << " allocations failed in turn, "
              << survived << " survived, " << escaped << " reached the caller as std::bad_alloc\n";
}

}  // namespace
}  // namespace reliability
