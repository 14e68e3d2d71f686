// Every platform call of the session failed in turn: the session is run once
// to record its calls, then once for the k-th call of each operation, with
// that call failed. Every run must end each step in success or in its failure
// result, within the time limits, with nothing left behind on the platform.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "Session.h"
#include "simplatform/Simulation.h"

namespace reliability {
namespace {

// Calls that give a resource back. When one of them fails the platform keeps
// the resource, which no caller can help; those runs are checked for every
// thing but the accounting.
const std::set<std::string> kGivingBack = {
    "IOObjectRelease", "CFRelease",      "Release",           "USBInterfaceClose",
    "USBDeviceClose",  "CFRunLoopRemoveSource", "mach_port_deallocate",
};

// Calls that cannot fail on the real platform (constant strings and UUIDs,
// the thread's run loop), so the product passes what they give on unchecked;
// the platform reports that as misuse. Those runs are checked for every thing
// but the accounting.
const std::set<std::string> kInfallible = {
    "__CFStringMakeConstantString", "CFUUIDGetConstantUUIDWithBytes", "CFRunLoopGetCurrent"};

std::int32_t failureCodeOf(const std::string& operation)
{
    // A run loop that cannot run returns at once, as one with no sources.
    if (operation == "CFRunLoopRunInMode")
        return kCFRunLoopRunFinished;
    return static_cast<std::int32_t>(kIOReturnError);
}

std::map<std::string, int> callsByOperation(const std::vector<sim::Call>& calls)
{
    std::map<std::string, int> counts;
    for (const sim::Call& call : calls)
        ++counts[call.operation];
    return counts;
}

TEST(FaultSweep, EveryPlatformCallOfTheSessionFailedInTurn)
{
    sim::reset();
    plugSessionDevices();
    const std::size_t start = sim::mark();
    const SessionReport baseline = runSession();
    ASSERT_TRUE(baseline.allSucceeded()) << baseline.text();
    ASSERT_EQ(sim::accountingReport(), "");
    std::cout << "the session without faults:\n" << baseline.text();
    const std::map<std::string, int> counts = callsByOperation(sim::callsSince(start));
    ASSERT_GT(counts.size(), 10u);

    int injected = 0;
    int survived = 0;
    int failedSomething = 0;
    std::set<std::string> notInjectable;
    for (const auto& [operation, count] : counts) {
        for (int k = 1; k <= count; ++k) {
            SCOPED_TRACE(operation + " call " + std::to_string(k) + " failed");
            sim::reset();
            plugSessionDevices();
            try {
                sim::failCall(operation, failureCodeOf(operation), k);
            } catch (const std::invalid_argument&) {
                notInjectable.insert(operation);
                break;
            }
            ++injected;
            const SessionReport report = runSession();
            const bool accountable =
                kGivingBack.count(operation) == 0 && kInfallible.count(operation) == 0;
            const std::string accounting = accountable ? sim::accountingReport() : "";
            const bool ok = report.violations.empty() && accounting.empty();
            EXPECT_TRUE(ok) << operation << " call " << k << " of " << count << " failed:\n"
                            << report.text() << accounting;
            survived += ok ? 1 : 0;
            failedSomething += report.any(Outcome::Failed) ? 1 : 0;
        }
    }
    std::cout << "operations the platform cannot fail:";
    for (const std::string& operation : notInjectable)
        std::cout << " " << operation;
    std::cout << "\n";
    std::cout << "fault sweep: " << counts.size() << " operations, " << injected
              << " faults injected, " << survived << " survived, " << failedSomething
              << " of them failed a step by its result\n";
}

}  // namespace
}  // namespace reliability
