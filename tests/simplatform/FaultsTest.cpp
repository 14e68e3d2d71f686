// Failures injected by operation name.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "Client.h"
#include "simplatform/Carbon.h"
#include "simplatform/SimulationTest.h"

namespace {

// Arms failures for simulated platform calls by operation name and checks what the caller then
// sees. The fixture plugs in one echoing device, opens its interface and the device itself, and
// holds a list of services for the cases to use. The table test runs each case three times:
// unfaulted, with one fault armed, and unfaulted again, so a case must undo whatever it did before
// it returns. The other tests cover the numbering of calls and the refusal of bad arguments. Armed
// faults outlive the call that set them, so tear-down clears them before it closes anything.
constexpr IOReturn kInjected = kIOReturnNotResponding;

class FaultsTest : public sim::SimulationTest {
protected:
    void SetUp() override
    {
        SimulationTest::SetUp();
        // The vendor class matters: the HID driver holds a HID-class interface, and opening that
        // one gives kIOReturnExclusiveAccess. The echo has no delay, so an answer costs no
        // simulated time.
        device = sim::plug(client::vendorClass(sim::echo64Model(0x1234, 0x5678)), sim::echo(sim::Duration::zero()));
        open = std::make_unique<client::OpenInterface>(device);
        deviceInterface = client::deviceOf(open->interface);
        (*deviceInterface)->USBDeviceOpen(deviceInterface);
        // Fetched before a fault is armed, so the plug-in case can use held[0] without depending
        // on the enumeration that another case makes fail.
        held = client::services(client::matching({}));
    }

    void TearDown() override
    {
        // Must come first: a fault still armed could otherwise hit the calls that release and
        // close below.
        sim::clearFaults();
        client::release(held);
        (*deviceInterface)->USBDeviceClose(deviceInterface);
        (*deviceInterface)->Release(deviceInterface);
        open.reset();
        SimulationTest::TearDown();
    }

    sim::DeviceId device = 0;
    std::unique_ptr<client::OpenInterface> open;
    client::DeviceInterface** deviceInterface = nullptr;
    std::vector<io_service_t> held;
};

struct FaultCase {
    // Passed to sim::failCall as it stands; the loop also looks for "Process" in it to choose the
    // error code.
    const char* operation;
    // Makes one call of the operation; what the caller saw (a code, or 0/1 for
    // a pointer or an effect).
    std::function<std::int64_t()> call;
    // The value call() must give when the fault strikes: the error code itself, or 0 where the
    // operation yields a pointer or an effect.
    std::int64_t whenFailed;
};

// It calls the Process Manager, deprecated as on the platform, on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
TEST_F(FaultsTest, EachOperationFailsByItsName)
{
    UInt8 buffer[64] = {};
    client::Completed completed;
    // A completion then leaves the run loop running, so the first one does not cut a run short.
    completed.stopLoop = false;
    auto** const interface = open->interface;
    const FaultCase cases[] = {
        {"IOMainPort",
         [&] {
             mach_port_t port = 0;
             const kern_return_t result = IOMainPort(bootstrap_port, &port);
             // Only a successful call hands over a port to give back; the injected failure leaves
             // none.
             if (result == KERN_SUCCESS) mach_port_deallocate(mach_task_self(), port);
             return std::int64_t{result};
         },
         kInjected},
        {"IOServiceMatching",
         [&] {
             CFMutableDictionaryRef matching = IOServiceMatching("IOUSBInterface");
             if (matching != nullptr) CFRelease(matching);
             return std::int64_t{matching != nullptr};
         },
         0},
        {"IOIteratorNext",
         [&] {
             // A failed IOIteratorNext gives a null object, which looks like the end of the list.
             // One fault on the first call is therefore enough to make the result empty.
             const std::vector<io_service_t> found = client::services(client::matching({}));
             client::release(found);
             return std::int64_t{!found.empty()};
         },
         0},
        {"IOCreatePlugInInterfaceForService",
         [&] {
             IOCFPlugInInterface** plugIn = nullptr;
             SInt32 score = 0;
             const IOReturn result = IOCreatePlugInInterfaceForService(held[0], kIOUSBInterfaceUserClientTypeID,
                                                                      kIOCFPlugInInterfaceID, &plugIn, &score);
             if (plugIn != nullptr) (*plugIn)->Release(plugIn);
             return std::int64_t{result};
         },
         kInjected},
        {"QueryInterface",
         [&] {
             client::InterfaceInterface** other = nullptr;
             const HRESULT result = (*interface)->QueryInterface(
                 interface, CFUUIDGetUUIDBytes(kIOUSBInterfaceInterfaceID190), reinterpret_cast<LPVOID*>(&other));
             // Checked on faulted and unfaulted calls alike: a pointer comes back exactly when the
             // result is S_OK.
             EXPECT_EQ(other != nullptr, result == S_OK);
             if (other != nullptr) (*other)->Release(other);
             return std::int64_t{result};
         },
         kInjected},
        {"USBInterfaceOpen", [&] { return std::int64_t{(*interface)->USBInterfaceOpen(interface)}; },
         kInjected},  // refused with kIOReturnExclusiveAccess otherwise: it is open already
        {"GetPipeProperties",
         [&] {
             UInt8 direction, number, type, interval;
             UInt16 size;
             return std::int64_t{
                 (*interface)->GetPipeProperties(interface, 1, &direction, &number, &type, &size, &interval)};
         },
         kInjected},
        {"WritePipe",
         [&] {
             const IOReturn result = (*interface)->WritePipe(interface, 2, buffer, 64);
             // The device saw the report only if the write went out: then it echoes.
             client::startRead(interface, buffer, 64, completed);
             // The counter is shared by all runs of this case and the next, so only its growth
             // counts: 1 after a write that went out, 0 after a failed one.
             const int before = completed.calls;
             CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, false);
             EXPECT_EQ(completed.calls - before, result == kIOReturnSuccess ? 1 : 0);
             // Without an echo the read is still pending. It is aborted and the loop run once more
             // to deliver that completion; otherwise the echo of the next run could end this old
             // read instead of its own.
             if (completed.calls == before) {
                 (*interface)->AbortPipe(interface, 1);
                 CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, false);
             }
             return std::int64_t{result};
         },
         kInjected},
        {"ReadPipeAsync",
         [&] {
             const IOReturn result = client::startRead(interface, buffer, 64, completed);
             // Nothing was written, so no echo will end this read and it has to be aborted. A read
             // that failed to start leaves nothing to abort.
             if (result == kIOReturnSuccess) {
                 (*interface)->AbortPipe(interface, 1);
                 CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, false);
             }
             return std::int64_t{result};
         },
         kInjected},
        {"DeviceRequest",
         [&] {
             // A HID SET_REPORT to the interface: type 2 (output) in the high byte of 0x0200,
             // report ID 0 in the low byte, 8 bytes of data.
             IOUSBDevRequest request{0x21, 9, 0x0200, 0, 8, buffer, 0};
             return std::int64_t{(*deviceInterface)->DeviceRequest(deviceInterface, &request)};
         },
         kInjected},
        {"CFRunLoopRunInMode",
         [&] { return std::int64_t{CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, false)}; },
         kInjected},
        {"CFRunLoopGetCurrent", [&] { return std::int64_t{CFRunLoopGetCurrent() != nullptr}; }, 0},
        {"CFRunLoopAddSource",
         [&] {
             CFRunLoopAddSource(CFRunLoopGetCurrent(), open->source, CFSTR("other"));
             // CFRunLoopAddSource returns nothing, so its effect is counted: the source is already
             // on the loop once, and a second mode makes 2. The count has to be read before the
             // removal, and the separate mode name keeps that removal from touching the first
             // registration.
             const bool added = sim::sourcesOnRunLoops() == 2;
             CFRunLoopRemoveSource(CFRunLoopGetCurrent(), open->source, CFSTR("other"));
             return std::int64_t{added};
         },
         0},
        {"GetCurrentProcess",
         [&] {
             ProcessSerialNumber psn{};
             return std::int64_t{GetCurrentProcess(&psn)};
         },
         procNotFound},
        {"SetFrontProcess",
         [&] {
             // Taken from the simulation rather than from GetCurrentProcess, so the case depends
             // on SetFrontProcess alone.
             const ProcessSerialNumber psn = sim::currentProcess();
             return std::int64_t{SetFrontProcess(&psn)};
         },
         procNotFound},
    };
    for (const FaultCase& testCase : cases) {
        SCOPED_TRACE(testCase.operation);
        // True for GetCurrentProcess and SetFrontProcess only, which report Process Manager codes
        // instead of an IOReturn.
        const bool carbon = std::string(testCase.operation).find("Process") != std::string::npos;
        const std::int32_t code = carbon ? procNotFound : kInjected;
        const std::int64_t unfailed = testCase.call();
        // Guards against an empty proof: if the normal result equalled the failed one, the next
        // check would pass without any fault.
        EXPECT_NE(unfailed, testCase.whenFailed);
        // Calls are numbered from the moment of arming, so 1 means the next call, although the
        // unfaulted run has already made one.
        sim::failCall(testCase.operation, code, 1);
        EXPECT_EQ(testCase.call(), testCase.whenFailed);
        EXPECT_EQ(testCase.call(), unfailed) << "only the first call was to fail";
    }
    EXPECT_EQ(sim::accountingReport().find("misuse"), std::string::npos);
}
#pragma GCC diagnostic pop

TEST_F(FaultsTest, TheNthCallOrEveryCallFails)
{
    UInt8 buffer[64] = {};
    auto** interface = open->interface;
    // Makes the given number of writes in a row and returns their codes in call order.
    const auto results = [&](int calls) {
        std::vector<IOReturn> seen;
        for (int call = 0; call < calls; ++call) {
            seen.push_back((*interface)->WritePipe(interface, 2, buffer, 64));
        }
        return seen;
    };
    sim::failCall("WritePipe", kIOReturnError, 2);
    // Both faults stay armed side by side and count from the same start: calls 2 and 4 fail out of
    // five. Counted from the first fault, the second would fall on call 6.
    sim::failCall("WritePipe", kIOReturnNoMemory, 4);
    EXPECT_EQ(results(5), (std::vector<IOReturn>{0, kIOReturnError, 0, kIOReturnNoMemory, 0}));
    // 0 stands for every call from here on, until the faults are cleared.
    sim::failCall("WritePipe", kIOReturnAborted, 0);
    EXPECT_EQ(results(3), (std::vector<IOReturn>(3, kIOReturnAborted)));
    sim::clearFaults();
    EXPECT_EQ(results(2), (std::vector<IOReturn>(2, kIOReturnSuccess)));
}

TEST_F(FaultsTest, UnknownOperationNamesAreRejected)
{
    // The name is checked when the fault is armed, so a misspelt one cannot leave a test running
    // with no failure at all.
    EXPECT_THROW(sim::failCall("WritePipes", kIOReturnError), std::invalid_argument);
    // A real platform function, but not one of the operations that can be made to fail.
    EXPECT_THROW(sim::failCall("CFRelease", kIOReturnError), std::invalid_argument);
    // The name is valid here; the negative call number is what gets refused.
    EXPECT_THROW(sim::failCall("WritePipe", kIOReturnError, -1), std::invalid_argument);
}

}  // namespace
