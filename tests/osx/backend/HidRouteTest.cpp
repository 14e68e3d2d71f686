// The HID route: a HID-class interface, which the platform's HID driver
// holds, gets its pipe through its HID device. What the pipe asks of the
// platform, where its sizes come from, when the device is on a run loop, and
// every way its set-up can fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/SupportedUsbDevices.h"
#include "osx/OsxRawIoPipeManager.h"
#include "simplatform/SimulationTest.h"
#include "tests/osx/SimulatedPipeTest.h"

namespace test {
namespace {

using namespace osxtest;

const std::uint16_t vendorId = static_cast<std::uint16_t>(g_SupportedUsbDevices[0].m_VendorId);
const std::uint16_t productId = static_cast<std::uint16_t>(g_SupportedUsbDevices[0].m_ProductId);

sim::DeviceModel hidModel(std::vector<sim::Endpoint> endpoints, std::uint16_t controlMaxPacketSize = 64)
{
    return withClass(modelWith(std::move(endpoints), controlMaxPacketSize), sim::InterfaceClass::Hid);
}

class HidRouteTest : public sim::SimulationTest {
protected:
    void TearDown() override
    {
        pipe_ = Pipe();
        manager_.reset();
        SimulationTest::TearDown();
    }

    // Plugs the device and enumerates; the one pipe, or none.
    Pipe open(const sim::DeviceModel& model, std::shared_ptr<sim::DeviceBehaviour> behaviour = sim::silent())
    {
        device_ = sim::plug(model, std::move(behaviour));
        manager_->UpdateIoPipes();
        const std::vector<Pipe> pipes = manager_->GetIoPipes();
        pipe_ = pipes.size() == 1 ? pipes[0] : Pipe();
        return pipe_;
    }

    bool exchange(const Packets& write, const Packets& read, std::int32_t timeoutOverride = 0)
    {
        std::int32_t count = -1;
        return pipe_->WriteReadMultiplePackets(write.list(), read.list(), &count, timeoutOverride);
    }

    std::unique_ptr<COsxRawIoPipeManager> manager_ = std::make_unique<COsxRawIoPipeManager>();
    sim::DeviceId device_ = 0;
    Pipe pipe_;
};

// The sizes follow the rules of every pipe, from the endpoints the
// configuration descriptor lists, since the interface cannot be opened to ask
// its pipes.
TEST_F(HidRouteTest, SizesComeFromTheConfigurationDescriptor)
{
    const struct {
        const char* name;
        std::uint16_t controlMaxPacketSize;
        std::vector<sim::Endpoint> endpoints;
        int inputSize;
        int outputSize;
    } cases[] = {
        {"control out of 8 with in of 64 reads 16", 8, {sim::interruptIn(1, 64)}, 16, 8},
        {"control out of 16 keeps in of 64", 16, {sim::interruptIn(1, 64)}, 64, 16},
        {"interrupt out", 64, {sim::interruptIn(1, 32), sim::interruptOut(2, 16)}, 32, 16},
        {"the last of each direction wins", 64,
         {sim::interruptIn(1, 32), sim::interruptOut(2, 8), sim::interruptIn(3, 64), sim::interruptOut(4, 24)}, 64, 24},
        {"bulk is ignored", 64, {sim::bulkIn(1, 512), sim::interruptIn(2, 32), sim::bulkOut(3, 512)}, 32, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(open(hidModel(c.endpoints, c.controlMaxPacketSize)).Get(), nullptr);
        EXPECT_EQ(pipe_->GetInputReportSize(), c.inputSize);
        EXPECT_EQ(pipe_->GetOutputReportSize(), c.outputSize);
        pipe_ = Pipe();
        manager_ = std::make_unique<COsxRawIoPipeManager>();
        sim::unplug(device_);
    }
}

// The HID device is opened; the USB interface, which the driver holds, is
// never asked for, nor the device opened. Another process holding the USB
// device open keeps no pipe out.
TEST_F(HidRouteTest, TheHidDeviceIsOpenedAndNothingOfTheUsbRoute)
{
    const std::size_t mark = sim::mark();
    sim::DeviceModel model = hidModel({sim::interruptIn(1, 64), sim::interruptOut(2, 64)});
    device_ = sim::plug(model, sim::silent());
    sim::holdDeviceOpenElsewhere(device_);
    manager_->UpdateIoPipes();
    ASSERT_EQ(manager_->GetIoPipes().size(), 1u);
    EXPECT_EQ(sim::countCalls("IOHIDDeviceOpen", mark), 1u);
    for (const char* operation : {"USBInterfaceOpen", "USBDeviceOpen", "CreateInterfaceAsyncEventSource"})
        EXPECT_EQ(sim::countCalls(operation, mark), 0u) << operation;

    // A second enumeration keeps the pipe and opens nothing again.
    manager_->UpdateIoPipes();
    EXPECT_EQ(sim::countCalls("IOHIDDeviceOpen", mark), 1u);
}

// Each output report goes as output report 0 of the output size; the device
// is on the calling thread's run loop from before the first write until the
// transaction ends, and on none between calls.
TEST_F(HidRouteTest, ATransactionSchedulesTheDeviceAroundItsWritesAndWait)
{
    ASSERT_NE(open(hidModel({sim::interruptIn(1, 64)}, 8), sim::echo(1ms, 16)).Get(), nullptr);
    const std::size_t mark = sim::mark();
    const std::vector<Bytes> sent = testsupport::reports(2, 8, 0x30);
    const Packets read(2, 16);
    EXPECT_TRUE(exchange(Packets(sent), read));
    const std::vector<sim::Call> traffic = sim::usbTrafficSince(mark);
    EXPECT_EQ(operationsOf(traffic), (std::vector<std::string>{"IOHIDDeviceScheduleWithRunLoop", "IOHIDDeviceSetReport",
                                                               "IOHIDDeviceSetReport", "IOHIDDeviceUnscheduleFromRunLoop"}));
    for (const sim::Call& call : callsNamed(traffic, "IOHIDDeviceSetReport")) {
        EXPECT_EQ(call.number("reportType"), static_cast<std::uint64_t>(kIOHIDReportTypeOutput));
        EXPECT_EQ(call.number("reportID"), 0u);
        EXPECT_EQ(call.number("reportLength"), 8u);
    }
    EXPECT_EQ(callsNamed(traffic, "IOHIDDeviceSetReport")[1].data, sent[1]);
    EXPECT_EQ(sim::sourcesOnRunLoops(), 0u);

    // A write alone is not scheduled at all.
    const std::size_t writeOnly = sim::mark();
    EXPECT_TRUE(exchange(Packets(sent), Packets(0, 16)));
    EXPECT_EQ(operationsOf(sim::usbTrafficSince(writeOnly)),
              (std::vector<std::string>{"IOHIDDeviceSetReport", "IOHIDDeviceSetReport"}));
}

// Several reports reach the pipe in one go when it takes in its queue: those
// past what the read wanted are the next read's, in order.
TEST_F(HidRouteTest, ReportsPastTheReadAreHeldForTheNext)
{
    ASSERT_NE(open(hidModel({sim::interruptIn(1, 64), sim::interruptOut(2, 64)})).Get(), nullptr);
    const std::vector<Bytes> replies = testsupport::reports(5, 64, 0x10);
    for (const Bytes& reply : replies)
        sim::sendInput(device_, reply);
    const Packets first(2, 64);
    EXPECT_TRUE(exchange(Packets(0, 64), first, 50));
    EXPECT_EQ(first.all(), (std::vector<Bytes>(replies.begin(), replies.begin() + 2)));
    ASSERT_TRUE(pipe_->StartContinuousRead());
    Packets packet(1, 64);
    for (std::size_t i = 2; i < replies.size(); ++i) {
        EXPECT_TRUE(pipe_->ContinuousRead(packet.data(0)));
        EXPECT_EQ(packet.contents(0), replies[i]) << i;
    }
    EXPECT_TRUE(pipe_->StopContinuousRead());
}

// A device removed while no read was on is heard at the next call, which
// fails without waiting; what it held goes with it.
TEST_F(HidRouteTest, ARemovedDeviceFailsTheNextCallAtOnce)
{
    ASSERT_NE(open(hidModel({sim::interruptIn(1, 64), sim::interruptOut(2, 64)})).Get(), nullptr);
    sim::sendInput(device_, report(64, 1));
    sim::unplug(device_);
    const sim::Time start = sim::now();
    EXPECT_FALSE(exchange(Packets(0, 64), Packets(1, 64), 1000));
    EXPECT_EQ(sim::now(), start);
    EXPECT_EQ(pipe_->GetLastFailure(), IO_PIPE_FAILURE_DEVICE_GONE);
    EXPECT_FALSE(pipe_->StartContinuousRead());
    EXPECT_EQ(pipe_->GetLastFailure(), IO_PIPE_FAILURE_DEVICE_GONE);
    const std::size_t mark = sim::mark();
    EXPECT_FALSE(exchange(Packets(1, 64), Packets(0, 64)));
    EXPECT_EQ(pipe_->GetLastFailure(), IO_PIPE_FAILURE_DEVICE_GONE);
    const std::vector<sim::Call> writes = callsNamed(sim::callsSince(mark), "IOHIDDeviceSetReport");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].result, "0xe00002d8") << "kIOReturnNotAttached";
}

// The pipe describes its device from the registry, as the USB route does:
// the strings and location of the device, the identifiers of the interface.
TEST_F(HidRouteTest, ThePipeDescribesItsDevice)
{
    ASSERT_NE(open(withClass(supportedEcho64(), sim::InterfaceClass::Hid)).Get(), nullptr);
    const CUsbDeviceDescription& description = pipe_->GetDeviceDescription();
    EXPECT_EQ(description.m_VendorId, vendorId);
    EXPECT_EQ(description.m_ProductId, productId);
    EXPECT_EQ(description.m_Manufacturer, "Vexmoor");
    EXPECT_EQ(description.m_Product, "Echo 64");
    EXPECT_EQ(description.m_SerialNumber, "E64-0001");
    EXPECT_EQ(description.m_Location.rfind("0x14", 0), 0u) << description.m_Location;
}

// Every way the set-up can fail leaves no pipe and gives everything back; the
// interface is listed, with its device's identifiers and why it has no pipe,
// and the next enumeration tries again.
TEST_F(HidRouteTest, AFailedSetUpGivesEverythingBack)
{
    const struct {
        const char* name;
        const char* operation;
        int nth;
        IOReturn code;
        EIoPipeFailure reason;
    } cases[] = {
        // Taken for vendor-specific, the interface cannot be opened: the HID driver holds it.
        {"the interface's class", "IORegistryEntryCreateCFProperty", 1, kIOReturnError, IO_PIPE_FAILURE_BUSY},
        {"the device's entry", "IORegistryEntryGetParentEntry", 1, kIOReturnError, IO_PIPE_FAILURE_IO_ERROR},
        {"the control pipe's size", "IORegistryEntryCreateCFProperty", 2, kIOReturnError, IO_PIPE_FAILURE_IO_ERROR},
        {"the device's plug-in", "IOCreatePlugInInterfaceForService", 1, kIOReturnError, IO_PIPE_FAILURE_IO_ERROR},
        {"the configurations", "GetNumberOfConfigurations", 1, kIOReturnError, IO_PIPE_FAILURE_IO_ERROR},
        {"the configuration descriptor", "GetConfigurationDescriptorPtr", 1, kIOReturnError, IO_PIPE_FAILURE_IO_ERROR},
        {"the HID manager", "IOHIDManagerCreate", 1, kIOReturnError, IO_PIPE_FAILURE_IO_ERROR},
        {"the matching", "CFDictionaryCreateMutable", 1, kIOReturnError, IO_PIPE_FAILURE_IO_ERROR},
        {"the devices", "IOHIDManagerCopyDevices", 1, kIOReturnError, IO_PIPE_FAILURE_IO_ERROR},
        {"the HID device's service", "IOHIDDeviceGetService", 1, kIOReturnError, IO_PIPE_FAILURE_IO_ERROR},
        {"the HID device's entry's parent", "IORegistryEntryGetParentEntry", 2, kIOReturnError, IO_PIPE_FAILURE_IO_ERROR},
        {"the open, not allowed", "IOHIDDeviceOpen", 1, kIOReturnNotPrivileged, IO_PIPE_FAILURE_ACCESS_DENIED},
        {"the open, gone", "IOHIDDeviceOpen", 1, kIOReturnNotAttached, IO_PIPE_FAILURE_DEVICE_GONE},
        {"the open, failed", "IOHIDDeviceOpen", 1, kIOReturnError, IO_PIPE_FAILURE_IO_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::reset();
        manager_ = std::make_unique<COsxRawIoPipeManager>();
        device_ = sim::plug(hidModel({sim::interruptIn(1, 64), sim::interruptOut(2, 64)}), sim::silent());
        sim::failCall(c.operation, c.code, c.nth);
        manager_->UpdateIoPipes();
        EXPECT_TRUE(manager_->GetIoPipes().empty());
        const std::vector<AIoPipeManager::CPresentInterface> present = manager_->GetPresentInterfaces();
        ASSERT_EQ(present.size(), 1u);
        EXPECT_EQ(present[0].m_pIoPipe.Get(), nullptr);
        EXPECT_EQ(present[0].m_SetUpFailure, c.reason);
        EXPECT_EQ(present[0].m_Description.m_VendorId, vendorId);
        EXPECT_EQ(sim::accountingReport(), "");
        manager_->UpdateIoPipes();
        EXPECT_EQ(manager_->GetIoPipes().size(), 1u);
        manager_.reset();
        EXPECT_EQ(sim::accountingReport(), "");
    }
}

// Another process that has seized the HID device keeps the pipe out, as
// busy, until it lets go.
TEST_F(HidRouteTest, AHidDeviceSeizedElsewhereGetsNoPipeUntilItIsLetGo)
{
    device_ = sim::plug(hidModel({sim::interruptIn(1, 64), sim::interruptOut(2, 64)}), sim::silent());
    sim::seizeHidDeviceElsewhere(device_, 0);
    manager_->UpdateIoPipes();
    EXPECT_TRUE(manager_->GetIoPipes().empty());
    const std::vector<AIoPipeManager::CPresentInterface> present = manager_->GetPresentInterfaces();
    ASSERT_EQ(present.size(), 1u);
    EXPECT_EQ(present[0].m_SetUpFailure, IO_PIPE_FAILURE_BUSY);
    EXPECT_EQ(sim::accountingReport(), "");
    sim::seizeHidDeviceElsewhere(device_, 0, false);
    manager_->UpdateIoPipes();
    EXPECT_EQ(manager_->GetIoPipes().size(), 1u);
}

}  // namespace
}  // namespace test
