// The accounting report: what a client did not give back, and what it misused.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "Client.h"
#include "simplatform/SimulationTest.h"

namespace {

class AccountingTest : public sim::SimulationTest {
protected:
    void SetUp() override
    {
        SimulationTest::SetUp();
        device = sim::plug(client::vendorClass(sim::echo64Model(0x1234, 0x5678)), sim::silent());
    }

    sim::DeviceId device = 0;
};

TEST_F(AccountingTest, AClientThatGivesEverythingBackLeavesAnEmptyReport)
{
    for (int round = 0; round < 2; ++round) {
        client::OpenInterface open(device);
        client::DeviceInterface** deviceInterface = client::deviceOf(open.interface);
        ASSERT_EQ((*deviceInterface)->USBDeviceOpen(deviceInterface), kIOReturnSuccess);
        UInt8 buffer[64];
        client::Completed completed;
        client::startRead(open.interface, buffer, 64, completed);
        (*open.interface)->AbortPipe(open.interface, 1);
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, false);
        (*deviceInterface)->USBDeviceClose(deviceInterface);
        (*deviceInterface)->Release(deviceInterface);
    }
    EXPECT_EQ(sim::accountingReport(), "");
}

struct MisuseCase {
    const char* name;
    std::function<void(sim::DeviceId)> misuse;
    const char* reported;
};

TEST_F(AccountingTest, EveryLeakAndMisuseIsReported)
{
    const MisuseCase cases[] = {
        {"a leaked interface",
         [](sim::DeviceId device) { client::interfaceOf(device); },
         "not released: IOUSBInterfaceInterface of IOUSBInterfaceUserClient"},
        {"an interface released twice",
         [](sim::DeviceId device) {
             client::InterfaceInterface** interface = client::interfaceOf(device);
             (*interface)->Release(interface);
             (*interface)->Release(interface);
         },
         "misuse: Release: over-release of IOUSBInterfaceInterface"},
        {"a leaked plug-in",
         [](sim::DeviceId device) {
             const std::vector<io_service_t> held = client::services(client::matching({}));
             IOCFPlugInInterface** plugIn = nullptr;
             SInt32 score = 0;
             IOCreatePlugInInterfaceForService(sim::interfaceService(device, 0),
                                               kIOUSBInterfaceUserClientTypeID, kIOCFPlugInInterfaceID, &plugIn,
                                               &score);
             client::release(held);
         },
         "not released: IOCFPlugInInterface of IOUSBInterfaceUserClient"},
        {"a leaked service", [](sim::DeviceId) { client::services(client::matching({})); },
         "IOUSBInterface 0 of device"},
        {"a leaked iterator",
         [](sim::DeviceId) {
             io_iterator_t iterator = IO_OBJECT_NULL;
             IOServiceGetMatchingServices(MACH_PORT_NULL, client::matching({0x9999}), &iterator);
         },
         "not released: 0x"},
        {"a leaked device service from GetDevice",
         [](sim::DeviceId device) {
             client::InterfaceInterface** interface = client::interfaceOf(device);
             io_service_t service = IO_OBJECT_NULL;
             (*interface)->GetDevice(interface, &service);
             (*interface)->Release(interface);
         },
         "IOUSBDevice of device"},
        {"a leaked number",
         [](sim::DeviceId) {
             const SInt32 value = 77;
             CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &value);
         },
         "not released: CFNumber#"},
        {"a number released twice",
         [](sim::DeviceId) {
             const SInt32 value = 77;
             CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &value);
             CFRelease(number);
             CFRelease(number);
         },
         "misuse: CFRelease: over-release of CFNumber#"},
        {"a leaked matching dictionary", [](sim::DeviceId) { IOServiceMatching("IOUSBInterface"); },
         "not released: CFMutableDictionary#"},
        {"a master port kept", [](sim::DeviceId) { mach_port_t port; IOMainPort(bootstrap_port, &port); },
         "not deallocated: master port"},
        {"an interface left open",
         [](sim::DeviceId device) {
             client::InterfaceInterface** interface = client::interfaceOf(device);
             (*interface)->USBInterfaceOpen(interface);
         },
         "left open: IOUSBInterfaceUserClient"},
        {"a source left on the run loop",
         [](sim::DeviceId device) {
             client::InterfaceInterface** interface = client::interfaceOf(device);
             CFRunLoopSourceRef source = nullptr;
             (*interface)->CreateInterfaceAsyncEventSource(interface, &source);
             CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopDefaultMode);
         },
         "source left on a run loop: CFRunLoopSource#"},
        {"a source left on the run loop of a thread that ended",
         [](sim::DeviceId device) {
             client::InterfaceInterface** interface = client::interfaceOf(device);
             CFRunLoopSourceRef source = nullptr;
             (*interface)->CreateInterfaceAsyncEventSource(interface, &source);
             std::thread([&] {
                 CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopDefaultMode);
             }).join();
         },
         " (ended) in kCFRunLoopDefaultMode"},
        {"a read left outstanding",
         [](sim::DeviceId device) {
             static UInt8 buffer[64];
             static client::Completed completed;
             client::InterfaceInterface** interface = client::interfaceOf(device);
             CFRunLoopSourceRef source = nullptr;
             (*interface)->CreateInterfaceAsyncEventSource(interface, &source);
             (*interface)->USBInterfaceOpen(interface);
             client::startRead(interface, buffer, 64, completed);
         },
         "read outstanding: pipe 1 of interface 0 of device"},
        {"a source the client does not release",
         [](sim::DeviceId device) {
             client::InterfaceInterface** interface = client::interfaceOf(device);
             CFRunLoopSourceRef source = nullptr;
             (*interface)->CreateInterfaceAsyncEventSource(interface, &source);
             (*interface)->Release(interface);
         },
         "not released: CFRunLoopSource#"},
        {"a source released once more than it was handed out",
         [](sim::DeviceId device) {
             client::InterfaceInterface** interface = client::interfaceOf(device);
             CFRunLoopSourceRef source = nullptr;
             CFRunLoopSourceRef again = nullptr;
             (*interface)->CreateInterfaceAsyncEventSource(interface, &source);
             (*interface)->CreateInterfaceAsyncEventSource(interface, &again);
             CFRelease(source);
             CFRelease(again);
             CFRelease(source);
             (*interface)->Release(interface);
         },
         "misuse: CFRelease: over-release of CFRunLoopSource#"},
    };
    for (const MisuseCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        sim::reset();
        const sim::DeviceId plugged = sim::plug(client::vendorClass(sim::echo64Model(0x1234, 0x5678)), sim::silent());
        EXPECT_EQ(sim::accountingReport(), "");
        testCase.misuse(plugged);
        const std::string report = sim::accountingReport();
        EXPECT_NE(report.find(testCase.reported), std::string::npos) << report;
    }
    sim::reset();
}

TEST_F(AccountingTest, ObjectsHeldAcrossAResetAreGoneButStillGivenBack)
{
    client::InterfaceInterface** interface = client::interfaceOf(device);
    ASSERT_EQ((*interface)->USBInterfaceOpen(interface), kIOReturnSuccess);
    const SInt32 value = 5;
    CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &value);

    sim::reset();
    EXPECT_EQ(sim::accountingReport(), "");
    UInt8 count = 0;
    EXPECT_EQ((*interface)->GetNumEndpoints(interface, &count), kIOReturnNoDevice);
    EXPECT_EQ((*interface)->USBInterfaceClose(interface), kIOReturnNoDevice);
    (*interface)->Release(interface);
    CFRelease(number);
    EXPECT_EQ(sim::accountingReport(), "");
    CFRelease(number);
    EXPECT_NE(sim::accountingReport().find("over-release of CFNumber"), std::string::npos);
    sim::reset();
}

}  // namespace
