// Plug-ins, QueryInterface, exclusive opens, pipe properties and control
// requests of the USB user clients.
#include <gtest/gtest.h>

#include "Client.h"
#include "simplatform/SimulationTest.h"

namespace {

// Checks the rules for creating, opening, using and releasing USB user clients, and the results of
// breaking them. SetUp plugs one silent device and looks up its services, which gives the test no
// hold on them; a test that makes clients itself calls heldServices() first and releases those
// handles at its end, while others let OpenInterface do the work. Tests that break ownership on
// purpose read sim::accountingReport() for the misuse and then call sim::reset().
class UserClientTest : public sim::SimulationTest {
protected:
    void SetUp() override
    {
        SimulationTest::SetUp();
        device = sim::plug(client::vendorClass(sim::echo64Model(0x1234, 0x5678)), sim::silent());
        interfaceService = sim::interfaceService(device, 0);
        deviceService = sim::deviceService(device);
    }

    sim::DeviceId device = 0;
    io_service_t interfaceService = IO_OBJECT_NULL;
    io_service_t deviceService = IO_OBJECT_NULL;
};

// The services as the client holds them: through an enumeration.
std::vector<io_service_t> heldServices()
{
    std::vector<io_service_t> held = client::services(client::matching({}));
    // The first enumeration names no class and this one asks for IOUSBDevice; both go into one
    // list, so that a single release gives all handles back.
    for (io_service_t device : client::services(client::matching({}, "IOUSBDevice"))) held.push_back(device);
    return held;
}

TEST_F(UserClientTest, PlugInsAreMadeOnlyForTheServiceKindTheyServe)
{
    // Each row picks the service, the kind of client and the interface asked for. The last row
    // asks directly for an interface that is reached through QueryInterface on the plug-in, and so
    // is refused.
    struct Case {
        const char* name;
        bool onInterface;
        CFUUIDRef type;
        CFUUIDRef interfaceType;
        IOReturn expected;
    } const cases[] = {
        {"interface client on an interface", true, kIOUSBInterfaceUserClientTypeID, kIOCFPlugInInterfaceID,
         kIOReturnSuccess},
        {"device client on a device", false, kIOUSBDeviceUserClientTypeID, kIOCFPlugInInterfaceID,
         kIOReturnSuccess},
        {"device client on an interface", true, kIOUSBDeviceUserClientTypeID, kIOCFPlugInInterfaceID,
         kIOReturnUnsupported},
        {"interface client on a device", false, kIOUSBInterfaceUserClientTypeID, kIOCFPlugInInterfaceID,
         kIOReturnUnsupported},
        {"not the plug-in interface", true, kIOUSBInterfaceUserClientTypeID, kIOUSBInterfaceInterfaceID190,
         kIOReturnUnsupported},
    };
    // Needed before any plug-in is made: on a service that is not held, a valid combination would
    // fail with kIOReturnBadArgument.
    const std::vector<io_service_t> held = heldServices();
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Null again for each case, so that the check below shows whether this very call produced
        // a plug-in.
        IOCFPlugInInterface** plugIn = nullptr;
        SInt32 score = -1;
        const io_service_t service = testCase.onInterface ? interfaceService : deviceService;
        EXPECT_EQ(
            IOCreatePlugInInterfaceForService(service, testCase.type, testCase.interfaceType, &plugIn, &score),
            testCase.expected);
        EXPECT_EQ(plugIn != nullptr, testCase.expected == kIOReturnSuccess);
        if (plugIn != nullptr) (*plugIn)->Release(plugIn);
    }
    client::release(held);
}

TEST_F(UserClientTest, APlugInOnAServiceTheClientDoesNotHoldIsRefused)
{
    IOCFPlugInInterface** plugIn = nullptr;
    SInt32 score = 0;
    // The same arguments succeed in other tests; here heldServices() was not called, and that
    // alone makes the call fail.
    EXPECT_EQ(IOCreatePlugInInterfaceForService(interfaceService, kIOUSBInterfaceUserClientTypeID,
                                                kIOCFPlugInInterfaceID, &plugIn, &score),
              kIOReturnBadArgument);
    EXPECT_NE(sim::accountingReport().find("use of released handle"), std::string::npos);
    // Clears the misuse that was provoked on purpose.
    sim::reset();
}

TEST_F(UserClientTest, QueryInterfaceGivesANewReferenceToTheSameObject)
{
    const std::vector<io_service_t> held = heldServices();
    IOCFPlugInInterface** plugIn = nullptr;
    SInt32 score = 0;
    ASSERT_EQ(IOCreatePlugInInterfaceForService(interfaceService, kIOUSBInterfaceUserClientTypeID,
                                                kIOCFPlugInInterfaceID, &plugIn, &score),
              kIOReturnSuccess);
    client::InterfaceInterface** first = nullptr;
    client::InterfaceInterface** second = nullptr;
    // Starts out non-null, so the check for null below shows that a failed query clears its
    // output.
    void* wrong = &score;
    // QueryInterface takes the UUID's bytes by value, while the constant is a CFUUIDRef.
    const REFIID interfaceId = CFUUIDGetUUIDBytes(kIOUSBInterfaceInterfaceID190);
    EXPECT_EQ((*plugIn)->QueryInterface(plugIn, interfaceId, reinterpret_cast<LPVOID*>(&first)), S_OK);
    EXPECT_EQ((*plugIn)->QueryInterface(plugIn, interfaceId, reinterpret_cast<LPVOID*>(&second)), S_OK);
    // This plug-in serves an interface, so it does not offer the device interface.
    EXPECT_EQ((*plugIn)->QueryInterface(plugIn, CFUUIDGetUUIDBytes(kIOUSBDeviceInterfaceID), &wrong),
              E_NOINTERFACE);
    EXPECT_EQ(wrong, nullptr);
    ASSERT_NE(first, nullptr);
    // Equal pointers, but two references: each successful query must be matched by a Release of
    // its own.
    EXPECT_EQ(first, second);
    (*plugIn)->Release(plugIn);
    (*first)->Release(first);
    // The plug-in and one reference are gone, yet the interface is still listed, because the
    // second reference keeps it alive.
    EXPECT_NE(sim::accountingReport().find("not released: IOUSBInterfaceInterface"), std::string::npos);
    (*second)->Release(second);
    EXPECT_EQ(sim::accountingReport().find("IOUSBInterfaceInterface"), std::string::npos);
    client::release(held);
}

TEST_F(UserClientTest, OpensAreExclusive)
{
    const std::vector<io_service_t> held = heldServices();
    // Two clients on the same interface service and two on the same device service, so that each
    // pair competes for one open.
    client::InterfaceInterface** mine = client::interfaceClient(interfaceService);
    client::InterfaceInterface** other = client::interfaceClient(interfaceService);
    client::DeviceInterface** myDevice = client::deviceClient(deviceService);
    client::DeviceInterface** otherDevice = client::deviceClient(deviceService);
    // The calls below go through all four pointers, so the test ends here if one is null.
    ASSERT_TRUE(mine && other && myDevice && otherDevice);

    EXPECT_EQ((*mine)->USBInterfaceOpen(mine), kIOReturnSuccess);
    EXPECT_EQ((*other)->USBInterfaceOpen(other), kIOReturnExclusiveAccess);
    EXPECT_EQ((*mine)->USBInterfaceOpen(mine), kIOReturnSuccess) << "open already, by this client";
    // Opening the device is separate from opening its interface: it succeeds while an interface is
    // open.
    EXPECT_EQ((*myDevice)->USBDeviceOpen(myDevice), kIOReturnSuccess);
    EXPECT_EQ((*otherDevice)->USBDeviceOpen(otherDevice), kIOReturnExclusiveAccess);

    EXPECT_EQ((*mine)->USBInterfaceClose(mine), kIOReturnSuccess);
    // A second close finds nothing open and is refused.
    EXPECT_EQ((*mine)->USBInterfaceClose(mine), kIOReturnNotOpen);
    // The same call failed above; it succeeds now because the holder has closed.
    EXPECT_EQ((*other)->USBInterfaceOpen(other), kIOReturnSuccess);
    EXPECT_EQ((*other)->USBInterfaceClose(other), kIOReturnSuccess);
    EXPECT_EQ((*myDevice)->USBDeviceClose(myDevice), kIOReturnSuccess);

    // Simulates a holder other than the clients of this test, for the interface and for the
    // device.
    sim::holdOpenElsewhere(device, 0);
    sim::holdDeviceOpenElsewhere(device);
    EXPECT_EQ((*mine)->USBInterfaceOpen(mine), kIOReturnExclusiveAccess);
    EXPECT_EQ((*myDevice)->USBDeviceOpen(myDevice), kIOReturnExclusiveAccess);
    // Lifts the hold on the interface only, after which it can be opened again.
    sim::holdOpenElsewhere(device, 0, false);
    EXPECT_EQ((*mine)->USBInterfaceOpen(mine), kIOReturnSuccess);
    EXPECT_EQ((*mine)->USBInterfaceClose(mine), kIOReturnSuccess);

    for (auto** interface : {mine, other}) (*interface)->Release(interface);
    for (auto** deviceInterface : {myDevice, otherDevice}) (*deviceInterface)->Release(deviceInterface);
    client::release(held);
}

TEST_F(UserClientTest, ReleasingAnOpenInterfaceIsReportedAndFreesTheOpen)
{
    const std::vector<io_service_t> held = heldServices();
    client::InterfaceInterface** first = client::interfaceClient(interfaceService);
    ASSERT_EQ((*first)->USBInterfaceOpen(first), kIOReturnSuccess);
    // Read while the interface is open: the open is listed as left over. After the release the
    // entry is a different one, for a release without a close.
    EXPECT_NE(sim::accountingReport().find("left open:"), std::string::npos);
    (*first)->Release(first);
    EXPECT_NE(sim::accountingReport().find("released while still open"), std::string::npos);
    client::InterfaceInterface** second = client::interfaceClient(interfaceService);
    // Succeeds only if the first client's exclusive open ended with its release.
    EXPECT_EQ((*second)->USBInterfaceOpen(second), kIOReturnSuccess);
    (*second)->USBInterfaceClose(second);
    (*second)->Release(second);
    client::release(held);
    sim::reset();
}

struct PipeProperties {
    IOReturn result;
    UInt8 direction, number, transferType;
    UInt16 maxPacketSize;
    UInt8 interval;
};

PipeProperties properties(client::InterfaceInterface** interface, UInt8 pipeRef)
{
    // Starts from all zeros, so that no field is indeterminate when the call fails.
    PipeProperties found{};
    found.result = (*interface)->GetPipeProperties(interface, pipeRef, &found.direction, &found.number,
                                                   &found.transferType, &found.maxPacketSize, &found.interval);
    return found;
}

// A fixture of its own, because UserClientTest would plug a standard device and this test needs a
// model with mixed endpoints.
class PipePropertiesTest : public sim::SimulationTest {};

TEST_F(PipePropertiesTest, IndexZeroIsTheControlPipeAndTheRestTheEndpointsInOrder)
{
    // The endpoint numbers 3, 1, 2 are out of numeric order, which tells position from number:
    // pipe 1 must be endpoint 3, pipe 2 endpoint 1 and pipe 3 endpoint 2.
    const sim::Interface interface{
        0, {sim::bulkOut(3, 512), sim::interruptIn(1, 64, 4), sim::interruptOut(2, 8, 10)}, sim::InterfaceClass::Vendor};
    const sim::DeviceModel model{"mixed", 0x1234, 0x5678, 1, 16, {interface}};
    const sim::DeviceId device = sim::plug(model, sim::silent());
    client::OpenInterface open(device);
    ASSERT_EQ(open.opened, kIOReturnSuccess);
    UInt8 count = 0;
    ASSERT_EQ((*open.interface)->GetNumEndpoints(open.interface, &count), kIOReturnSuccess);
    // The count leaves out the control pipe, so valid pipe references run from 0 to 3, one more
    // than the count.
    EXPECT_EQ(count, 3);
    struct Case {
        UInt8 pipeRef;
        PipeProperties expected;
    } const cases[] = {
        {0, {kIOReturnSuccess, kUSBAnyDirn, 0, kUSBControl, 16, 0}},
        {1, {kIOReturnSuccess, kUSBOut, 3, kUSBBulk, 512, 0}},
        {2, {kIOReturnSuccess, kUSBIn, 1, kUSBInterrupt, 64, 4}},
        {3, {kIOReturnSuccess, kUSBOut, 2, kUSBInterrupt, 8, 10}},
        {4, {kIOReturnBadArgument, 0, 0, 0, 0, 0}},
        {255, {kIOReturnBadArgument, 0, 0, 0, 0, 0}},
    };
    for (const Case& testCase : cases) {
        // Converted to int, because a UInt8 would be printed as a character.
        SCOPED_TRACE(int{testCase.pipeRef});
        const PipeProperties found = properties(open.interface, testCase.pipeRef);
        EXPECT_EQ(found.result, testCase.expected.result);
        // After a failure only the result counts; the other fields are not compared.
        if (found.result != kIOReturnSuccess) continue;
        EXPECT_EQ(found.direction, testCase.expected.direction);
        EXPECT_EQ(found.number, testCase.expected.number);
        EXPECT_EQ(found.transferType, testCase.expected.transferType);
        EXPECT_EQ(found.maxPacketSize, testCase.expected.maxPacketSize);
        EXPECT_EQ(found.interval, testCase.expected.interval);
    }
    // The injected failure applies to pipe 2 alone, so pipe 3 must still answer.
    sim::failPipeProperties(2, kIOReturnNoResources);
    EXPECT_EQ(properties(open.interface, 2).result, kIOReturnNoResources);
    EXPECT_EQ(properties(open.interface, 3).result, kIOReturnSuccess);
}

TEST_F(UserClientTest, PipeOperationsNeedTheInterfaceOpen)
{
    const std::vector<io_service_t> held = heldServices();
    client::InterfaceInterface** interface = client::interfaceClient(interfaceService);
    CFRunLoopSourceRef source = nullptr;
    // The source can be created without an open. It has to exist here, or the read could be
    // refused for the missing source instead of the missing open.
    ASSERT_EQ((*interface)->CreateInterfaceAsyncEventSource(interface, &source), kIOReturnSuccess);
    UInt8 buffer[64] = {};
    UInt8 count = 0;
    client::Completed completed;
    EXPECT_EQ((*interface)->GetNumEndpoints(interface, &count), kIOReturnNotOpen);
    EXPECT_EQ(properties(interface, 0).result, kIOReturnNotOpen);
    EXPECT_EQ((*interface)->WritePipe(interface, 2, buffer, 64), kIOReturnNotOpen);
    EXPECT_EQ(client::startRead(interface, buffer, 64, completed), kIOReturnNotOpen);
    EXPECT_EQ((*interface)->AbortPipe(interface, 1), kIOReturnNotOpen);
    // The Create call gave the test a reference, which it must release itself.
    CFRelease(source);
    (*interface)->Release(interface);
    client::release(held);
}

TEST_F(UserClientTest, TransfersGoOnlyWhereTheEndpointCarriesThem)
{
    client::OpenInterface open(device);
    UInt8 buffer[64] = {};
    client::Completed completed;
    auto** interface = open.interface;
    EXPECT_EQ((*interface)->WritePipe(interface, 1, buffer, 64), kIOReturnBadArgument);  // an IN pipe
    EXPECT_EQ((*interface)->WritePipe(interface, 0, buffer, 8), kIOReturnBadArgument);   // the control pipe
    EXPECT_EQ((*interface)->ReadPipeAsync(interface, 2, buffer, 64, client::onCompletion, &completed),
              kIOReturnBadArgument);  // an OUT pipe
    // A read of length 0 is refused, although a zero-length report may complete a longer read.
    EXPECT_EQ(client::startRead(interface, buffer, 0, completed), kIOReturnBadArgument);
    // A write to the right pipe still works after the refused calls.
    EXPECT_EQ((*interface)->WritePipe(interface, 2, buffer, 64), kIOReturnSuccess);
}

// A control request needs no open of the device, so another client holding
// it open does not keep it out.
TEST_F(UserClientTest, DeviceRequestsNeedNoOpenAndReachTheBehaviour)
{
    // Taken first, so that the requests found below are those of this test.
    const std::size_t mark = sim::mark();
    // Replaces the silent behaviour of the fixture, so that the report meets a device that takes
    // it.
    sim::setBehaviour(device, sim::echo(sim::Duration::zero()));
    sim::holdDeviceOpenElsewhere(device);
    client::OpenInterface open(device);
    client::DeviceInterface** deviceInterface = client::deviceOf(open.interface);
    ASSERT_NE(deviceInterface, nullptr);
    UInt8 report[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // In USB terms 0x21 is a class request from the host to an interface and 9 is HID's
    // SET_REPORT. The zero after wValue is wIndex, the interface number, and the last field is
    // wLenDone, which the call fills in.
    IOUSBDevRequest setReport{0x21, 9, 0x0200, 0, 8, report, 0};
    EXPECT_EQ((*deviceInterface)->USBDeviceOpen(deviceInterface), kIOReturnExclusiveAccess);
    EXPECT_EQ((*deviceInterface)->DeviceRequest(deviceInterface, &setReport), kIOReturnSuccess);
    EXPECT_EQ(setReport.wLenDone, 8u);
    // Differs from the first request only in wIndex: there is no interface 7 on this device, so
    // the request stalls.
    IOUSBDevRequest toAbsentInterface{0x21, 9, 0x0200, 7, 8, report, 0};
    EXPECT_EQ((*deviceInterface)->DeviceRequest(deviceInterface, &toAbsentInterface), sim::stallCode());
    IOUSBDevRequest getDescriptor{0x80, 6, 0x0100, 0, 8, report, 0};
    EXPECT_EQ((*deviceInterface)->DeviceRequest(deviceInterface, &getDescriptor), sim::stallCode());
    // The control pipe's stall ends with the request that met it.
    EXPECT_EQ((*deviceInterface)->DeviceRequest(deviceInterface, &setReport), kIOReturnSuccess);

    // Other calls are recorded as well, such as the refused USBDeviceOpen, so only the
    // DeviceRequest entries are kept.
    const std::vector<sim::Call> requests = [mark] {
        std::vector<sim::Call> found;
        for (const sim::Call& call : sim::callsSince(mark)) {
            if (call.operation == "DeviceRequest") found.push_back(call);
        }
        return found;
    }();
    // In order: the report, the request to the absent interface, the descriptor request and the
    // repeated report.
    ASSERT_EQ(requests.size(), 4u);
    const sim::Call& sent = requests[0];
    EXPECT_EQ(sent.number("bmRequestType"), 0x21u);
    EXPECT_EQ(sent.number("bRequest"), 9u);
    EXPECT_EQ(sent.number("wValue"), 0x0200u);
    EXPECT_EQ(sent.number("wIndex"), 0u);
    EXPECT_EQ(sent.number("wLength"), 8u);
    // The record shows the request as it was passed in, with wLenDone still 0, although the
    // caller's structure read 8 after the call.
    EXPECT_EQ(sent.number("wLenDone"), 0u);
    EXPECT_EQ(sent.data, std::vector<std::uint8_t>(report, report + 8));
    EXPECT_EQ(sent.result, "0x0");
    // The fourth request succeeded, so the two stalls before it did not halt the control pipe.
    EXPECT_EQ(requests[3].result, "0x0");

    (*deviceInterface)->Release(deviceInterface);
}

TEST_F(UserClientTest, AfterAnUnplugEveryCallFailsWithNoDevice)
{
    client::OpenInterface open(device);
    client::DeviceInterface** deviceInterface = client::deviceOf(open.interface);
    // Opened before the unplug, so that the failures below come from the missing device and not
    // from a missing open.
    ASSERT_EQ((*deviceInterface)->USBDeviceOpen(deviceInterface), kIOReturnSuccess);
    sim::unplug(device);
    auto** interface = open.interface;
    UInt8 buffer[64] = {};
    UInt8 count = 0;
    client::Completed completed;
    io_service_t service = IO_OBJECT_NULL;
    IOUSBDevRequest request{0x21, 9, 0x0200, 0, 8, buffer, 0};
    EXPECT_EQ((*interface)->GetNumEndpoints(interface, &count), kIOReturnNoDevice);
    EXPECT_EQ(properties(interface, 1).result, kIOReturnNoDevice);
    EXPECT_EQ((*interface)->WritePipe(interface, 2, buffer, 64), kIOReturnNoDevice);
    EXPECT_EQ(client::startRead(interface, buffer, 64, completed), kIOReturnNoDevice);
    EXPECT_EQ((*interface)->AbortPipe(interface, 1), kIOReturnNoDevice);
    EXPECT_EQ((*interface)->GetDevice(interface, &service), kIOReturnNoDevice);
    EXPECT_EQ((*deviceInterface)->DeviceRequest(deviceInterface, &request), kIOReturnNoDevice);
    // Even the close fails, yet the reference must still be released afterwards.
    EXPECT_EQ((*deviceInterface)->USBDeviceClose(deviceInterface), kIOReturnNoDevice);
    (*deviceInterface)->Release(deviceInterface);
}

TEST_F(UserClientTest, CallsThroughAReleasedInterfaceAreMisuses)
{
    const std::vector<io_service_t> held = heldServices();
    client::InterfaceInterface** interface = client::interfaceClient(interfaceService);
    (*interface)->Release(interface);
    // Calls through the released pointer on purpose. The simulation answers with an error and
    // records the misuse, and the second release after it is recorded as an over-release.
    EXPECT_EQ((*interface)->USBInterfaceOpen(interface), kIOReturnBadArgument);
    (*interface)->Release(interface);
    // Taken once after both misuses, so that one text can be searched for each and shown on
    // failure.
    const std::string report = sim::accountingReport();
    EXPECT_NE(report.find("USBInterfaceOpen: use of released IOUSBInterfaceInterface"), std::string::npos)
        << report;
    EXPECT_NE(report.find("Release: over-release of IOUSBInterfaceInterface"), std::string::npos) << report;
    client::release(held);
    // Clears both misuses, which the test caused deliberately.
    sim::reset();
}

}  // namespace
