// What the platform keeps in memory: whatever the client gives back is freed,
// while an address the client still has keeps naming what it named.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "Client.h"
#include "simplatform/SimulationTest.h"

namespace {

using namespace std::chrono_literals;

// Runs client work against the platform and checks what it still holds afterwards. Whole cycles of
// making and giving back are repeated between two sim::Holdings snapshots, which must be equal. A
// delayed completion is left to fall due once the interface it belongs to is gone. Two further
// tests use an address after its last release and read sim::accountingReport() to see which object
// the platform blames; since they provoke that misuse on purpose, they finish with sim::reset().
class HoldingsTest : public sim::SimulationTest {};

// Compares each count on its own with EXPECT, so one failure names the kind of thing that grew and
// the other counts are still checked.
void expectSameHoldings(const sim::Holdings& before, const sim::Holdings& after)
{
    EXPECT_EQ(after.objects, before.objects);
    EXPECT_EQ(after.handles, before.handles);
    EXPECT_EQ(after.devices, before.devices);
    EXPECT_EQ(after.calls, before.calls);
}

// The caller owns the one reference returned and must release it. Passing the address of the
// parameter is fine because CFNumberCreate copies the value before it returns.
CFNumberRef number(SInt32 value)
{
    return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &value);
}

// run must give back whatever it makes, since it is called 51 times in a row; name only labels
// failures.
struct Cycle {
    const char* name;
    std::function<void()> run;
};

TEST_F(HoldingsTest, CyclesThatGiveEverythingBackLeaveTheHoldingsFlat)
{
    const Cycle cycles[] = {
        {"a number", [] { CFRelease(number(7)); }},
        {"an enumeration", [] { client::release(client::services(client::Match{0x1234})); }},
        {"an interface client",
         [] {
             const sim::DeviceId device = sim::plug(client::vendorClass(sim::echo64Model(0x1234, 0x5678)), sim::silent());
             client::InterfaceInterface** interface = client::interfaceOf(device);
             (*interface)->Release(interface);
             sim::unplug(device);
         }},
        {"a device plugged, read from and unplugged",
         [] {
             const sim::DeviceId device = sim::plug(client::vendorClass(sim::echo64Model(0x1234, 0x5678)), sim::echo(0ns));
             // open lives until the lambda ends, so its destructor runs after the unplug below, on
             // a device that is already gone.
             client::OpenInterface open(device);
             UInt8 report[64] = {1, 2, 3};
             client::Completed completed;
             client::startRead(open.interface, report, 64, completed);
             (*open.interface)->WritePipe(open.interface, 2, report, 64);
             // The completion arrives through the run loop, so without this wait completed.calls
             // would still be 0.
             CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, false);
             EXPECT_EQ(completed.calls, 1);
             sim::unplug(device);
         }},
        {"an interface given back after its device was unplugged",
         [] {
             const sim::DeviceId device = sim::plug(client::vendorClass(sim::echo64Model(0x1234, 0x5678)), sim::silent());
             client::InterfaceInterface** interface = client::interfaceOf(device);
             client::DeviceInterface** deviceInterface = client::deviceOf(interface);
             // The device goes first here and both interface pointers are released afterwards, the
             // reverse of the order in the interface client cycle.
             sim::unplug(device);
             (*deviceInterface)->Release(deviceInterface);
             (*interface)->Release(interface);
         }},
        {"a thread that used its run loop", [] { std::thread([] { CFRunLoopGetCurrent(); }).join(); }},
    };
    for (const Cycle& cycle : cycles) {
        SCOPED_TRACE(cycle.name);
        // The first run may make what lasts: constant strings, this thread's run loop.
        cycle.run();
        // Taken after the warm-up run, so only growth from the next 50 runs counts: one object
        // left behind per run would show as a difference of 50.
        const sim::Holdings before = sim::holdings();
        for (int i = 0; i < 50; ++i)
            cycle.run();
        expectSameHoldings(before, sim::holdings());
        EXPECT_EQ(sim::accountingReport(), "");
    }
}

// A delayed abort completion outlives the interface and its source, which
// are freed: it is dropped when it falls due.
TEST_F(HoldingsTest, ACompletionDueAfterItsSourceWasFreedIsDropped)
{
    const sim::DeviceId device = sim::plug(client::vendorClass(sim::echo64Model(0x1234, 0x5678)), sim::silent());
    sim::delayAbortCompletions(device, 200ms);
    client::Completed completed;
    {
        // This scope ends while the aborted read's completion is still pending. completed is
        // declared outside it because it must outlive anything that could still report to it.
        client::OpenInterface open(device);
        UInt8 buffer[64];
        ASSERT_EQ(client::startRead(open.interface, buffer, 64, completed), kIOReturnSuccess);
        ASSERT_EQ((*open.interface)->AbortPipe(open.interface, 1), kIOReturnSuccess);
    }
    // 300 ms is past the 200 ms delay, so the completion is due; the run loop then gets its chance
    // to deliver it, and the count must stay 0.
    sim::advance(300ms);
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, false);
    EXPECT_EQ(completed.calls, 0);
}

TEST_F(HoldingsTest, AReleasedNumbersAddressNamesItAfterManyMore)
{
    CFNumberRef released = number(1);
    const std::size_t mark = sim::mark();
    // This retain is made only to get a record that names the number. The mark has to come first,
    // because it is what starts the recording.
    CFRetain(released);
    // "CFNumber#5=1": the record names a number with its value.
    const std::string recorded = sim::callsSince(mark).back().argument("cf");
    // Cuts the value off: in "CFNumber#5=1" the '=' is at index 10, which leaves "CFNumber#5", the
    // form the misuse report uses.
    const std::string name = recorded.substr(0, recorded.find('='));
    // Two releases match the create and the retain, so the number is gone after the second.
    CFRelease(released);
    CFRelease(released);
    CFNumberRef kept = nullptr;
    // Keeps one number alive at a time and frees the one before it, giving the freed address many
    // chances to be handed out again. If it were, the stale release below would hit a live number
    // and the report would differ.
    for (int i = 0; i < 100; ++i) {
        if (kept != nullptr)
            CFRelease(kept);
        kept = number(i);
    }
    CFRelease(released);
    CFRelease(kept);
    EXPECT_EQ(sim::accountingReport(), "misuse: CFRelease: over-release of " + name + " (already gone)\n")
        << "only the stale release is a misuse";
    sim::reset();
}

TEST_F(HoldingsTest, AReleasedInterfacesAddressNamesItAfterManyMore)
{
    const sim::DeviceId device = sim::plug(client::vendorClass(sim::echo64Model(0x1234, 0x5678)), sim::silent());
    client::InterfaceInterface** released = client::interfaceOf(device);
    (*released)->Release(released);
    for (int i = 0; i < 100; ++i) {
        client::InterfaceInterface** interface = client::interfaceOf(device);
        (*interface)->Release(interface);
    }
    {
        // A live interface is open while the stale pointer is used, so a platform that mixed the
        // two up would either accept the stale open or disturb the live one.
        client::OpenInterface open(device);
        ASSERT_EQ(open.opened, kIOReturnSuccess);
        EXPECT_EQ((*released)->USBInterfaceOpen(released), kIOReturnBadArgument);
        UInt8 count = 0;
        EXPECT_EQ((*open.interface)->GetNumEndpoints(open.interface, &count), kIOReturnSuccess)
            << "the interface open now is not the released one";
    }
    const std::string report = sim::accountingReport();
    EXPECT_NE(report.find("USBInterfaceOpen: use of released IOUSBInterfaceInterface"), std::string::npos)
        << report;
    sim::reset();
}

}  // namespace
