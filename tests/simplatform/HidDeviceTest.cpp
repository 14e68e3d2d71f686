// The HID route to a HID-class interface: the HID driver that holds it, the
// HID manager's matching, the HID device's properties, open and close, input
// reports on a run loop, output reports through the driver, removal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Client.h"
#include "simplatform/IOHIDManager.h"
#include "simplatform/SimulationTest.h"

namespace {

using namespace std::chrono_literals;

// The HID devices a manager matching these identifiers finds, each with a
// reference of the caller's own; the manager and the set are given back.
std::vector<IOHIDDeviceRef> hidDevices(std::optional<std::pair<SInt32, SInt32>> identifiers)
{
    IOHIDManagerRef manager = IOHIDManagerCreate(kCFAllocatorDefault, kIOHIDOptionsTypeNone);
    EXPECT_NE(manager, nullptr);
    if (identifiers) {
        CFMutableDictionaryRef matching = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                    &kCFTypeDictionaryValueCallBacks);
        client::setNumber(matching, kIOHIDVendorIDKey, identifiers->first);
        client::setNumber(matching, kIOHIDProductIDKey, identifiers->second);
        IOHIDManagerSetDeviceMatching(manager, matching);
        CFRelease(matching);
    } else {
        IOHIDManagerSetDeviceMatching(manager, nullptr);
    }
    std::vector<IOHIDDeviceRef> found;
    if (CFSetRef set = IOHIDManagerCopyDevices(manager)) {
        std::vector<const void*> values(static_cast<std::size_t>(CFSetGetCount(set)));
        CFSetGetValues(set, values.data());
        for (const void* value : values) {
            CFRetain(value);
            found.push_back(static_cast<IOHIDDeviceRef>(const_cast<void*>(value)));
        }
        CFRelease(set);
    }
    CFRelease(manager);
    return found;
}

void release(const std::vector<IOHIDDeviceRef>& devices)
{
    for (IOHIDDeviceRef device : devices) CFRelease(device);
}

std::int64_t numberProperty(IOHIDDeviceRef device, const char* key)
{
    CFTypeRef value = IOHIDDeviceGetProperty(device, __CFStringMakeConstantString(key));
    SInt64 number = -1;
    if (value == nullptr || !CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &number)) return -1;
    return number;
}

// What the input report callback saw.
struct Reports {
    std::vector<sim::Bytes> reports;
    std::vector<IOReturn> results;
    std::uint8_t buffer[128] = {};
    int removals = 0;
    bool stopLoop = false;
};

void onReport(void* context, IOReturn result, void*, IOHIDReportType type, uint32_t reportID, uint8_t* report,
              CFIndex length)
{
    auto* seen = static_cast<Reports*>(context);
    EXPECT_EQ(type, kIOHIDReportTypeInput);
    EXPECT_EQ(reportID, 0u);
    EXPECT_EQ(report, seen->buffer) << "the report lands in the buffer registered";
    seen->results.push_back(result);
    seen->reports.emplace_back(report, report + length);
    if (seen->stopLoop) CFRunLoopStop(CFRunLoopGetCurrent());
}

void onRemoval(void* context, IOReturn, void*)
{
    ++static_cast<Reports*>(context)->removals;
}

// One HID device of a plugged-in device, open, its callbacks registered,
// scheduled on this thread's run loop unless asked not to; all given back
// when it goes.
class OpenHidDevice {
public:
    explicit OpenHidDevice(std::uint16_t productId, bool scheduled = true)
    {
        const std::vector<IOHIDDeviceRef> found = hidDevices(std::pair<SInt32, SInt32>{0x1234, productId});
        EXPECT_EQ(found.size(), 1u);
        if (found.size() != 1) {
            release(found);
            return;
        }
        device = found[0];
        opened = IOHIDDeviceOpen(device, kIOHIDOptionsTypeNone);
        IOHIDDeviceRegisterInputReportCallback(device, seen.buffer, sizeof seen.buffer, onReport, &seen);
        IOHIDDeviceRegisterRemovalCallback(device, onRemoval, &seen);
        if (scheduled) schedule();
    }
    ~OpenHidDevice()
    {
        if (device == nullptr) return;
        if (isScheduled) IOHIDDeviceUnscheduleFromRunLoop(device, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
        if (opened == kIOReturnSuccess) IOHIDDeviceClose(device, kIOHIDOptionsTypeNone);
        CFRelease(device);
    }
    OpenHidDevice(const OpenHidDevice&) = delete;
    OpenHidDevice& operator=(const OpenHidDevice&) = delete;

    void schedule()
    {
        IOHIDDeviceScheduleWithRunLoop(device, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
        isScheduled = true;
    }

    IOHIDDeviceRef device = nullptr;
    IOReturn opened = kIOReturnError;
    bool isScheduled = false;
    Reports seen;
};

class HidDeviceTest : public sim::SimulationTest {
protected:
    sim::DeviceId plugEcho(std::uint16_t productId = 0x5678)
    {
        return sim::plug(sim::echo64Model(0x1234, productId), probe);
    }

    std::shared_ptr<sim::Probe> probe = std::make_shared<sim::Probe>(sim::echo(sim::Duration::zero()));
};

TEST_F(HidDeviceTest, TheManagerFindsTheHidDevicesOfItsMatching)
{
    const sim::DeviceId first = plugEcho(0x0001);
    const sim::DeviceId second = plugEcho(0x0002);
    sim::plug(client::vendorClass(sim::echo64Model(0x1234, 0x0003)), sim::silent());
    const auto servicesOf = [](const std::vector<IOHIDDeviceRef>& devices) {
        std::vector<io_service_t> services;
        for (IOHIDDeviceRef device : devices) services.push_back(IOHIDDeviceGetService(device));
        std::sort(services.begin(), services.end());
        return services;
    };
    const struct {
        const char* name;
        std::optional<std::pair<SInt32, SInt32>> identifiers;
        std::vector<io_service_t> expected;
    } cases[] = {
        {"one model", std::pair<SInt32, SInt32>{0x1234, 0x0002}, {sim::hidDeviceService(second, 0)}},
        {"every HID device", std::nullopt, {sim::hidDeviceService(first, 0), sim::hidDeviceService(second, 0)}},
        {"a vendor-specific interface has none", std::pair<SInt32, SInt32>{0x1234, 0x0003}, {}},
        {"no such model", std::pair<SInt32, SInt32>{0x4321, 0x0001}, {}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const std::vector<IOHIDDeviceRef> found = hidDevices(testCase.identifiers);
        EXPECT_EQ(servicesOf(found), testCase.expected);
        release(found);
    }

    IOHIDManagerRef unmatched = IOHIDManagerCreate(kCFAllocatorDefault, kIOHIDOptionsTypeNone);
    EXPECT_EQ(IOHIDManagerCopyDevices(unmatched), nullptr) << "a manager matches nothing until told";
    CFRelease(unmatched);
}

// The properties a HID device announces, by the Get rule; its service is the
// HID device entry below the interface's.
TEST_F(HidDeviceTest, TheDeviceTellsItsIdentifiersSizesAndPlace)
{
    sim::DeviceModel model = sim::setReport8Model(0x1234, 0x5678);
    const sim::DeviceId device = sim::plug(model, sim::silent());
    const std::vector<IOHIDDeviceRef> found = hidDevices(std::pair<SInt32, SInt32>{0x1234, 0x5678});
    ASSERT_EQ(found.size(), 1u);
    const struct {
        const char* key;
        std::int64_t value;
    } numbers[] = {{kIOHIDVendorIDKey, 0x1234},       {kIOHIDProductIDKey, 0x5678},
                   {kIOHIDLocationIDKey, 0x14100000}, {kIOHIDMaxInputReportSizeKey, 64},
                   {kIOHIDMaxOutputReportSizeKey, 8}, {"NoSuchKey", -1}};
    for (const auto& number : numbers) {
        SCOPED_TRACE(number.key);
        EXPECT_EQ(numberProperty(found[0], number.key), number.value);
    }
    EXPECT_NE(IOHIDDeviceGetProperty(found[0], CFSTR(kIOHIDTransportKey)), nullptr);
    EXPECT_NE(IOHIDDeviceGetProperty(found[0], CFSTR(kIOHIDSerialNumberKey)), nullptr);

    const io_service_t service = IOHIDDeviceGetService(found[0]);
    EXPECT_EQ(service, sim::hidDeviceService(device, 0));
    io_registry_entry_t parent = IO_OBJECT_NULL;
    EXPECT_EQ(IORegistryEntryGetParentEntry(service, kIOServicePlane, &parent), KERN_SUCCESS);
    EXPECT_EQ(parent, sim::interfaceService(device, 0));
    IOObjectRelease(parent);
    release(found);
}

// The HID driver holds the interface: the USB interface cannot be opened, the
// HID device can, unless another process has seized it; once the device is
// gone it cannot.
TEST_F(HidDeviceTest, TheDriverHoldsTheInterfaceAndTheHidDeviceOpens)
{
    const sim::DeviceId device = plugEcho();
    client::OpenInterface usb(device);
    EXPECT_EQ(usb.opened, kIOReturnExclusiveAccess);

    sim::seizeHidDeviceElsewhere(device, 0);
    {
        OpenHidDevice seized(0x5678, false);
        EXPECT_EQ(seized.opened, kIOReturnExclusiveAccess);
    }
    sim::seizeHidDeviceElsewhere(device, 0, false);
    OpenHidDevice hid(0x5678, false);
    EXPECT_EQ(hid.opened, kIOReturnSuccess);
    EXPECT_EQ(IOHIDDeviceOpen(hid.device, kIOHIDOptionsTypeNone), kIOReturnSuccess) << "opening again is no harm";

    sim::unplug(device);
    EXPECT_EQ(IOHIDDeviceClose(hid.device, kIOHIDOptionsTypeNone), kIOReturnNoDevice);
    hid.opened = kIOReturnNotOpen;
    EXPECT_EQ(IOHIDDeviceOpen(hid.device, kIOHIDOptionsTypeNone), kIOReturnNoDevice);
    const std::uint8_t report[64] = {};
    EXPECT_EQ(IOHIDDeviceSetReport(hid.device, kIOHIDReportTypeOutput, 0, report, 64), kIOReturnNotOpen);
}

// Reports reach the callback only while a run loop the device is scheduled on
// runs, in order; they queue for an open device meanwhile, and what arrives
// while no client has it open is gone.
TEST_F(HidDeviceTest, InputReportsQueueForAnOpenDeviceAndArriveOnItsRunLoop)
{
    const sim::DeviceId device = plugEcho();
    sim::sendInput(device, sim::Bytes(64, 0x01));
    OpenHidDevice hid(0x5678, false);
    ASSERT_EQ(hid.opened, kIOReturnSuccess);
    sim::sendInput(device, sim::Bytes(64, 0x02));
    sim::sendInput(device, sim::Bytes(10, 0x03));
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, false), kCFRunLoopRunFinished)
        << "an unscheduled device is no source of the loop";
    EXPECT_TRUE(hid.seen.reports.empty());

    hid.schedule();
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.05, false), kCFRunLoopRunTimedOut);
    EXPECT_EQ(hid.seen.reports, (std::vector<sim::Bytes>{sim::Bytes(64, 0x02), sim::Bytes(10, 0x03)}));
    EXPECT_EQ(hid.seen.results, (std::vector<IOReturn>{kIOReturnSuccess, kIOReturnSuccess}));
    EXPECT_EQ(sim::now(), 50ms);

    // A report the device sends later ends a wait whose callback stops the loop.
    hid.seen.stopLoop = true;
    sim::setBehaviour(device, sim::timedReports({{20ms, sim::Bytes(64, 0x04)}}));
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0, false), kCFRunLoopRunStopped);
    EXPECT_EQ(sim::now(), 70ms);
    EXPECT_EQ(hid.seen.reports.back(), sim::Bytes(64, 0x04));
}

// Closing discards what is queued; while a client's queue is full the driver
// stops reading, the device holds what it can and drops the rest.
TEST_F(HidDeviceTest, TheQueueIsBoundedAndClosingDiscardsIt)
{
    const sim::DeviceId device = plugEcho();
    sim::setInputQueueLimit(device, 3);
    OpenHidDevice hid(0x5678, false);
    for (std::uint8_t n = 0; n < 8; ++n) sim::sendInput(device, sim::Bytes(64, n));
    EXPECT_EQ(sim::droppedInputReports(device), 2u) << "3 queued for the client, 3 held by the device";
    hid.schedule();
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.0, false);
    ASSERT_EQ(hid.seen.reports.size(), 6u);
    for (std::uint8_t n = 0; n < 6; ++n) EXPECT_EQ(hid.seen.reports[n], sim::Bytes(64, n));

    sim::sendInput(device, sim::Bytes(64, 0x55));
    EXPECT_EQ(IOHIDDeviceClose(hid.device, kIOHIDOptionsTypeNone), kIOReturnSuccess);
    hid.opened = kIOReturnNotOpen;
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.0, false);
    EXPECT_EQ(hid.seen.reports.size(), 6u) << "the report queued at the close is gone";
}

// Output goes over the interrupt OUT endpoint when the interface has one, as
// SET_REPORT of an output report otherwise; a report ID leads the data.
TEST_F(HidDeviceTest, OutputReportsTakeTheRouteTheInterfaceOffers)
{
    const struct {
        const char* name;
        sim::DeviceModel model;
        CFIndex reportId;
        sim::OutputReport::Route route;
        sim::Bytes data;
    } cases[] = {
        {"interrupt OUT", sim::echo64Model(0x1234, 0x5678), 0, sim::OutputReport::Route::InterruptOut, {1, 2, 3}},
        {"SET_REPORT", sim::setReport8Model(0x1234, 0x5679), 0, sim::OutputReport::Route::SetReport, {1, 2, 3}},
        {"SET_REPORT with an ID", sim::setReport8Model(0x1234, 0x567A), 5, sim::OutputReport::Route::SetReport,
         {5, 1, 2, 3}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto probe = std::make_shared<sim::Probe>(nullptr);
        sim::plug(testCase.model, probe);
        OpenHidDevice hid(testCase.model.productId, false);
        const std::uint8_t report[] = {1, 2, 3};
        EXPECT_EQ(IOHIDDeviceSetReport(hid.device, kIOHIDReportTypeOutput, testCase.reportId, report, 3),
                  kIOReturnSuccess);
        EXPECT_EQ(IOHIDDeviceSetReport(hid.device, kIOHIDReportTypeFeature, 0, report, 3), kIOReturnUnsupported);
        const std::vector<sim::OutputReport> outputs = probe->outputs();
        ASSERT_EQ(outputs.size(), 1u);
        EXPECT_EQ(outputs[0].route, testCase.route);
        EXPECT_EQ(outputs[0].data, testCase.data);
        if (testCase.route == sim::OutputReport::Route::SetReport) {
            EXPECT_EQ(outputs[0].setup.bmRequestType, 0x21);
            EXPECT_EQ(outputs[0].setup.bRequest, 9);
            EXPECT_EQ(outputs[0].setup.wValue, 0x0200 | testCase.reportId);
            EXPECT_EQ(outputs[0].setup.wLength, testCase.data.size());
        }
    }
}

// A report the device refuses fails the call, and the driver clears the
// stall: the next report goes; a held report waits with no limit.
TEST_F(HidDeviceTest, RefusedAndHeldOutput)
{
    const sim::DeviceId device = plugEcho();
    OpenHidDevice hid(0x5678, false);
    const std::uint8_t report[64] = {7};
    probe->refuseOutput(1);
    EXPECT_NE(IOHIDDeviceSetReport(hid.device, kIOHIDReportTypeOutput, 0, report, 64), kIOReturnSuccess);
    EXPECT_EQ(IOHIDDeviceSetReport(hid.device, kIOHIDReportTypeOutput, 0, report, 64), kIOReturnSuccess);
    EXPECT_FALSE(sim::isHalted(device, 0, 0x02));
    sim::holdOutput(device, 7s);
    EXPECT_EQ(IOHIDDeviceSetReport(hid.device, kIOHIDReportTypeOutput, 0, report, 64), kIOReturnSuccess);
    EXPECT_EQ(sim::now(), 7s);
    EXPECT_EQ(probe->outputs().size(), 2u);
}

// A failed IN transfer reaches the callback as its result with no report;
// the driver clears the stall and goes on reading.
TEST_F(HidDeviceTest, AFailedTransferIsReportedAndTheDriverReadsOn)
{
    const sim::DeviceId device = plugEcho();
    OpenHidDevice hid(0x5678);
    sim::stallInputTransfer(device);
    sim::sendInput(device, sim::Bytes(64, 0x09));
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.0, false);
    EXPECT_EQ(hid.seen.results, (std::vector<IOReturn>{sim::stallCode(), kIOReturnSuccess}));
    EXPECT_EQ(hid.seen.reports, (std::vector<sim::Bytes>{{}, sim::Bytes(64, 0x09)}));
    EXPECT_FALSE(sim::isHalted(device, 0, 0x81));
}

// The removal reaches the callback on the device's run loop, after the
// reports that came before it.
TEST_F(HidDeviceTest, RemovalFollowsTheQueuedReportsOnTheRunLoop)
{
    const sim::DeviceId device = plugEcho();
    OpenHidDevice hid(0x5678, false);
    sim::sendInput(device, sim::Bytes(64, 0x01));
    sim::unplug(device);
    EXPECT_EQ(hid.seen.removals, 0);
    hid.schedule();
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.0, false);
    EXPECT_EQ(hid.seen.reports.size(), 1u);
    EXPECT_EQ(hid.seen.removals, 1);
    const std::uint8_t report[64] = {};
    EXPECT_EQ(IOHIDDeviceSetReport(hid.device, kIOHIDReportTypeOutput, 0, report, 64), kIOReturnNotAttached);
}

// What the client keeps of the HID route is in the report: managers, sets and
// devices not released, devices left open or scheduled.
TEST_F(HidDeviceTest, WhatIsKeptIsReported)
{
    plugEcho();
    const struct {
        const char* name;
        std::function<void()> keep;
        const char* reported;
    } cases[] = {
        {"a manager", [] { IOHIDManagerCreate(kCFAllocatorDefault, kIOHIDOptionsTypeNone); }, "not released: IOHIDManager"},
        {"a set",
         [] {
             IOHIDManagerRef manager = IOHIDManagerCreate(kCFAllocatorDefault, kIOHIDOptionsTypeNone);
             IOHIDManagerSetDeviceMatching(manager, nullptr);
             IOHIDManagerCopyDevices(manager);
             CFRelease(manager);
         },
         "not released: CFSet"},
        {"a device", [] { hidDevices(std::nullopt); }, "not released: IOHIDDevice"},
        {"an open device",
         [] {
             for (IOHIDDeviceRef device : hidDevices(std::nullopt)) {
                 IOHIDDeviceOpen(device, kIOHIDOptionsTypeNone);
                 CFRelease(device);
             }
         },
         "released while still open"},
        {"a scheduled device",
         [] {
             for (IOHIDDeviceRef device : hidDevices(std::nullopt)) {
                 IOHIDDeviceScheduleWithRunLoop(device, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
             }
         },
         "source left on a run loop: CFRunLoopSource"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        sim::reset();
        plugEcho();
        testCase.keep();
        EXPECT_NE(sim::accountingReport().find(testCase.reported), std::string::npos) << sim::accountingReport();
    }
    sim::reset();
}

}  // namespace
