// The HID manager and HID device calls: matching, properties, open and
// close, scheduling on run loops, the input report and removal callbacks,
// and output reports through the HID driver.
#include <algorithm>

#include "HeldOutput.h"
#include "HidObjects.h"
#include "PlatformCall.h"
#include "simplatform/IOHIDManager.h"

using namespace simplatform;

namespace {

// Both callers return at once on null, so a manager that is no longer live is not touched.
HidManager* liveManager(PlatformCall& call, IOHIDManagerRef manager)
{
    return live<HidManager>(call, manager, "HID manager");
}

// Callers turn null into their own failure: kIOReturnBadArgument from the calls that return an
// IOReturn, a null value or no effect from the others.
HidDevice* liveDevice(PlatformCall& call, IOHIDDeviceRef device)
{
    return live<HidDevice>(call, device, "HID device");
}

// The device's driver and the device it drives, while it is plugged in.
struct Driven {
    // The three pointers are set together or all null, so testing the driver alone is enough to
    // use the other two.
    SimDevice* device = nullptr;
    DeviceInterface* interface = nullptr;
    HidDriver* driver = nullptr;
};

// Follows the object's device id to the bus, then to its interface, then to that interface's HID
// driver. Nothing is cached in the HidDevice, so a device unplugged since the last call is noticed
// here.
Driven drivenBy(Platform& platform, const HidDevice& hid)
{
    Driven driven;
    driven.device = platform.bus.find(hid.device);
    driven.interface = driven.device == nullptr ? nullptr : driven.device->interface(hid.interfaceNumber);
    driven.driver = driven.interface == nullptr ? nullptr : driven.interface->hidDriver.get();
    // A device without the interface, or an interface without a HID driver, would leave a
    // half-filled result; it is emptied to keep the all-or-nothing rule.
    if (driven.driver == nullptr) driven = Driven{};
    return driven;
}

// What a call that puts a device on a run loop or takes it off works on.
struct Scheduling {
    RunLoopSource* source = nullptr;
    RunLoop* loop = nullptr;
    const CfString* mode = nullptr;
};

// Records the call's arguments and finds the device's source, the run loop
// and the mode; false, with nothing to do, if the call fails, or with the
// misuse recorded if one of them is not what it should be.
bool findScheduling(PlatformCall& call, IOHIDDeviceRef device, CFRunLoopRef runLoop, CFStringRef runLoopMode,
                    Scheduling& found)
{
    // Recorded before the fault check, so a call made to fail still shows its arguments.
    if (call.recording()) {
        call.argument("device", call.nameOf(device));
        call.argument("runLoop", call.nameOf(runLoop));
        call.argument("runLoopMode", call.nameOf(runLoopMode));
    }
    // An injected failure ends the call before the arguments are judged, so it adds no misuse of
    // its own.
    if (call.fault()) return false;
    HidDevice* hid = liveDevice(call, device);
    // The loop and the mode are looked up even when the device was bad, so one call with several
    // wrong arguments has each of them examined before it returns.
    found.loop = live<RunLoop>(call, runLoop, "run loop");
    found.mode = call.platform.objects.find<CfString>(runLoopMode);
    if (found.mode == nullptr) call.misuse("the mode is not a CFString: " + pointer(runLoopMode));
    if (hid == nullptr || found.loop == nullptr || found.mode == nullptr) return false;
    found.source = hid->source;
    return found.source != nullptr;
}

}  // namespace

extern "C" {

IOHIDManagerRef IOHIDManagerCreate(CFAllocatorRef allocator, IOOptionBits options)
{
    PlatformCall call("IOHIDManagerCreate");
    if (call.recording()) call.argument("options", decimal(options));
    if (call.fault()) return nullptr;
    // Only the default allocator is accepted; another one is recorded as a misuse and no manager
    // is made.
    if (allocator != kCFAllocatorDefault) {
        call.misuse("unknown allocator " + pointer(allocator));
        return nullptr;
    }
    // The new manager's matching is unset, so IOHIDManagerCopyDevices returns null until
    // IOHIDManagerSetDeviceMatching has been called.
    HidManager* manager = call.platform.objects.create<HidManager>(call.platform.epoch);
    if (call.recording()) call.result(manager->name());
    return static_cast<IOHIDManagerRef>(manager->address());
}

void IOHIDManagerSetDeviceMatching(IOHIDManagerRef manager, CFDictionaryRef matching)
{
    PlatformCall call("IOHIDManagerSetDeviceMatching");
    // Looked up before recording because the record describes the dictionary's contents; whether a
    // failed lookup is a misuse is decided further down.
    auto* dictionary = call.platform.objects.find<CfDictionary>(matching);
    if (call.recording()) {
        call.argument("manager", call.nameOf(manager));
        call.argument("matching", dictionary != nullptr ? dictionary->name() + describe(*dictionary)
                                                         : call.nameOf(matching));
    }
    if (call.fault()) return;
    HidManager* found = liveManager(call, manager);
    if (found == nullptr) return;
    // Null is a valid argument and becomes empty criteria. A non-null pointer that is no
    // dictionary is a misuse, and the manager keeps the matching it had.
    if (matching != nullptr && dictionary == nullptr) {
        call.misuse("the matching dictionary is not a live dictionary: " + call.nameOf(matching));
        return;
    }
    // A copy: the caller keeps its dictionary, and may release it at once.
    found->matching = dictionary == nullptr ? Criteria{} : criteriaOf(*dictionary);
}

// Works in two passes: it first drops the objects whose registry entries have gone, then walks the
// registry for entries that match, reusing the object the manager already has for an entry and
// creating one otherwise.
CFSetRef IOHIDManagerCopyDevices(IOHIDManagerRef manager)
{
    PlatformCall call("IOHIDManagerCopyDevices");
    if (call.recording()) call.argument("manager", call.nameOf(manager));
    if (call.fault()) return nullptr;
    HidManager* found = liveManager(call, manager);
    // Tests whether matching was set at all; empty criteria pass here and go on to match every HID
    // device.
    if (found == nullptr || !found->matching) return nullptr;
    Platform& platform = call.platform;
    // Devices that went are the manager's no longer.
    for (auto device = found->devices.begin(); device != found->devices.end();) {
        const Handle* entry = platform.registry.find(device->first);
        if (entry != nullptr && !entry->entry.terminated) {
            ++device;
            continue;
        }
        // Read out before the erase, which invalidates the iterator. The release gives back the
        // manager's own hold, taken when the object was created below.
        HidDevice* gone = device->second;
        device = found->devices.erase(device);
        platform.objects.releaseInternal(*gone);
    }
    std::vector<Object*> matched;
    for (const auto& [handle, entry] : platform.registry.handles()) {
        if (entry.kind != Handle::Kind::Entry || entry.entry.entryClass != EntryClass::HidDevice ||
            entry.entry.terminated || !matchesProperties(entry.entry.properties, *found->matching)) {
            continue;
        }
        // The lookup inserts a null slot for an entry seen for the first time, and the reference
        // lets the new object be stored in it. Two calls with the same device plugged in therefore
        // return the same HidDevice.
        HidDevice*& device = found->devices[handle];
        if (device == nullptr) {
            device = &createHidDevice(platform, handle, entry.entry);
            // The object starts with no reference at all; this is the manager's hold, given back
            // when the entry goes or the manager is destroyed.
            platform.objects.retainInternal(*device);
        }
        matched.push_back(device);
    }
    // No match gives null, not an empty set, so callers must test the result before using it.
    if (matched.empty()) return nullptr;
    CfSet* set = platform.objects.create<CfSet>(platform.epoch, platform.objects, std::move(matched));
    // The count comes from the set, since the vector has been moved into it.
    if (call.recording()) call.result(set->name() + " (" + decimal(static_cast<std::int64_t>(set->values().size())) + " devices)");
    return static_cast<CFSetRef>(set->address());
}

IOReturn IOHIDDeviceOpen(IOHIDDeviceRef device, IOOptionBits options)
{
    PlatformCall call("IOHIDDeviceOpen");
    if (call.recording()) {
        call.argument("device", call.nameOf(device));
        call.argument("options", decimal(options));
    }
    if (auto code = call.fault()) return call.returns(*code);
    HidDevice* hid = liveDevice(call, device);
    if (hid == nullptr) return call.returns(kIOReturnBadArgument);
    const Driven driven = drivenBy(call.platform, *hid);
    if (driven.driver == nullptr) return call.returns(kIOReturnNoDevice);
    // Three cases are refused: another process has seized the device, another object of this
    // process has, or this open wants to seize while the driver has clients and this object is not
    // one. With A open normally, B's seize fails; with A seizing, B's plain open fails, but A may
    // open again.
    const bool seize = (options & kIOHIDOptionsTypeSeizeDevice) != 0;
    const bool seizedByAnother = driven.driver->seizedBy != nullptr && driven.driver->seizedBy != hid;
    if (driven.driver->seizedElsewhere || seizedByAnother || (seize && driven.driver->isOpen() && !hid->open)) {
        return call.returns(kIOReturnExclusiveAccess);
    }
    // Cleared by HidDriver::closed when this same object closes.
    if (seize) driven.driver->seizedBy = hid;
    hid->open = true;
    // Adds the object to the driver's clients and pumps, so a read can be armed on the input
    // endpoint before this call returns.
    driven.driver->opened(call.platform, *driven.device, *hid);
    return call.returns(kIOReturnSuccess);
}

IOReturn IOHIDDeviceClose(IOHIDDeviceRef device, IOOptionBits options)
{
    PlatformCall call("IOHIDDeviceClose");
    if (call.recording()) {
        call.argument("device", call.nameOf(device));
        call.argument("options", decimal(options));
    }
    if (auto code = call.fault()) return call.returns(*code);
    HidDevice* hid = liveDevice(call, device);
    if (hid == nullptr) return call.returns(kIOReturnBadArgument);
    // A second close ends here, since the first one cleared the flag.
    if (!hid->open) return call.returns(kIOReturnNotOpen);
    // The object is closed and its queue emptied before the driver is looked up. After an unplug
    // the call returns kIOReturnNoDevice, yet the object is closed all the same.
    hid->open = false;
    hid->discardReports();
    call.platform.wake.notify_all();  // a report held on another thread ends
    const Driven driven = drivenBy(call.platform, *hid);
    if (driven.driver == nullptr) return call.returns(kIOReturnNoDevice);
    // Takes the object off the driver's client list, ends its seizure if it had one, and cancels
    // the pending read when it was the last client.
    driven.driver->closed(call.platform, *driven.device, *hid);
    return call.returns(kIOReturnSuccess);
}

CFTypeRef IOHIDDeviceGetProperty(IOHIDDeviceRef device, CFStringRef key)
{
    PlatformCall call("IOHIDDeviceGetProperty");
    Platform& platform = call.platform;
    auto* keyString = platform.objects.find<CfString>(key);
    if (call.recording()) {
        call.argument("device", call.nameOf(device));
        call.argument("key", call.nameOf(key));
    }
    if (call.fault()) return nullptr;
    HidDevice* hid = liveDevice(call, device);
    if (hid == nullptr) return nullptr;
    if (keyString == nullptr) {
        call.misuse("the key is not a CFString: " + pointer(key));
        return nullptr;
    }
    auto property = hid->properties.find(keyString->value);
    // Tested before the cache is indexed, so an unknown key leaves no null entry in the values
    // map.
    if (property == hid->properties.end()) return nullptr;
    // A reference to the cache slot, null on the first request for this key. Once filled, later
    // requests return the same object, which the client may use without retaining it.
    Object*& value = hid->values[keyString->value];
    if (value == nullptr) {
        if (const auto* number = std::get_if<std::int64_t>(&property->second)) {
            value = platform.objects.create<CfNumber>(platform.epoch, *number, kCFNumberSInt32Type);
            // The caller of a Get function owns no reference, so the client count is zero and the
            // internal hold taken below keeps the number alive.
            value->clientRefs = 0;
        } else {
            value = &platform.constants.string(platform.objects, std::get<std::string>(property->second));
        }
        // Given back in HidDevice::destroy, so the value lives as long as the device object.
        platform.objects.retainInternal(*value);
    }
    if (call.recording()) call.result(call.nameOf(value->address()));
    return value->address();
}

io_service_t IOHIDDeviceGetService(IOHIDDeviceRef device)
{
    PlatformCall call("IOHIDDeviceGetService");
    if (call.recording()) call.argument("device", call.nameOf(device));
    if (call.fault()) return IO_OBJECT_NULL;
    HidDevice* hid = liveDevice(call, device);
    if (hid == nullptr) return IO_OBJECT_NULL;
    if (call.recording()) call.result(hex(hid->entry));
    // Returned without a new reference for the caller; the device object holds the entry from
    // createHidDevice until it is destroyed.
    return hid->entry;
}

void IOHIDDeviceScheduleWithRunLoop(IOHIDDeviceRef device, CFRunLoopRef runLoop, CFStringRef runLoopMode)
{
    PlatformCall call("IOHIDDeviceScheduleWithRunLoop");
    Scheduling found;
    if (!findScheduling(call, device, runLoop, runLoopMode, found)) return;
    found.loop->add(*found.source, found.mode->value);
    // Waiting threads wake and look again, now that the source is on this loop and mode.
    call.platform.wake.notify_all();
}

// Takes the same arguments and checks as scheduling; if one fails, the loop is left as it was.
void IOHIDDeviceUnscheduleFromRunLoop(IOHIDDeviceRef device, CFRunLoopRef runLoop, CFStringRef runLoopMode)
{
    PlatformCall call("IOHIDDeviceUnscheduleFromRunLoop");
    Scheduling found;
    if (!findScheduling(call, device, runLoop, runLoopMode, found)) return;
    found.loop->remove(*found.source, found.mode->value);
    call.platform.releaseIdleEndedLoops();
    call.platform.wake.notify_all();
}

void IOHIDDeviceRegisterInputReportCallback(IOHIDDeviceRef device, uint8_t* report, CFIndex reportLength,
                                            IOHIDReportCallback callback, void* context)
{
    PlatformCall call("IOHIDDeviceRegisterInputReportCallback");
    if (call.recording()) {
        call.argument("device", call.nameOf(device));
        call.argument("reportLength", decimal(reportLength));
        call.argument("callback", callback == nullptr ? "NULL" : "set");
    }
    if (call.fault()) return;
    HidDevice* hid = liveDevice(call, device);
    if (hid == nullptr) return;
    // A non-null callback needs room to copy into. A bad registration is refused whole, and the
    // earlier callback and buffer stay in force.
    if (callback != nullptr && (report == nullptr || reportLength <= 0)) {
        call.misuse("an input report callback needs a report buffer");
        return;
    }
    // The buffer stays the client's memory and is written at each delivery, so it must outlive the
    // registration. A null callback forgets the pointer and length too.
    hid->reportBuffer = callback == nullptr ? nullptr : report;
    hid->reportLength = callback == nullptr ? 0 : reportLength;
    hid->reportCallback = callback;
    hid->reportContext = context;
}

void IOHIDDeviceRegisterRemovalCallback(IOHIDDeviceRef device, IOHIDCallback callback, void* context)
{
    PlatformCall call("IOHIDDeviceRegisterRemovalCallback");
    if (call.recording()) {
        call.argument("device", call.nameOf(device));
        call.argument("callback", callback == nullptr ? "NULL" : "set");
    }
    if (call.fault()) return;
    HidDevice* hid = liveDevice(call, device);
    if (hid == nullptr) return;
    // Null unregisters. The callback is read when the removal is delivered, so one registered
    // after the unplug but before delivery is still called.
    hid->removalCallback = callback;
    hid->removalContext = context;
}

// Checks the object and arguments, waits while the device refuses output, finds the device again,
// then hands it the report through the interrupt OUT endpoint or a control transfer.
IOReturn IOHIDDeviceSetReport(IOHIDDeviceRef device, IOHIDReportType reportType, CFIndex reportID,
                              const uint8_t* report, CFIndex reportLength)
{
    PlatformCall call("IOHIDDeviceSetReport");
    if (call.recording()) {
        call.argument("device", call.nameOf(device));
        call.argument("reportType", decimal(reportType));
        call.argument("reportID", decimal(reportID));
        call.argument("reportLength", decimal(reportLength));
        if (report != nullptr && reportLength > 0) call.data(report, static_cast<std::size_t>(reportLength));
    }
    if (auto code = call.fault()) return call.returns(*code);
    HidDevice* hid = liveDevice(call, device);
    if (hid == nullptr) return call.returns(kIOReturnBadArgument);
    if (!hid->open) return call.returns(kIOReturnNotOpen);
    Platform& platform = call.platform;
    Driven driven = drivenBy(platform, *hid);
    if (driven.driver == nullptr) return call.returns(kIOReturnNotAttached);
    if (reportType != kIOHIDReportTypeOutput) return call.returns(kIOReturnUnsupported);
    // The ID has to fit in one byte. A null report is accepted only with length zero.
    if (reportID < 0 || reportID > 0xFF || reportLength < 0 || (report == nullptr && reportLength > 0)) {
        return call.returns(kIOReturnBadArgument);
    }
    // The wait may let another thread release the object, so the check goes by address through the
    // object table instead of through hid, which could dangle.
    const void* hidAddress = hid->address();
    const IOReturn taken = waitUntilOutputTaken(call, hid->device, [&platform, hidAddress] {
        const auto* waiting = platform.objects.find<HidDevice>(hidAddress);
        return waiting != nullptr && waiting->open;
    });
    // Only the unplug code is translated; a close or release during the wait comes back as
    // kIOReturnAborted. No limit is passed, so the wait does not time out.
    if (taken == kIOReturnNotResponding) return call.returns(kIOReturnNotAttached);
    if (taken != kIOReturnSuccess) return call.returns(taken);
    // The bus may have changed during the wait, so the earlier pointers are not reused. The object
    // itself is still there: the wait checked it under the lock just before reporting success.
    driven = drivenBy(platform, *hid);

    // The driver sends a report with an ID after its ID byte, and chooses the
    // interrupt OUT endpoint when the interface has one, SET_REPORT otherwise.
    sim::Bytes data(report, report + reportLength);
    // With ID 5, the bytes 0A 0B go out as 05 0A 0B; with ID 0 they go out unchanged.
    if (reportID != 0) data.insert(data.begin(), static_cast<std::uint8_t>(reportID));
    SimDevice& simDevice = *driven.device;
    sim::Handshake handshake;
    // Pipe index 0 means the interface has no interrupt OUT pipe. Otherwise the index is mapped to
    // the endpoint number, which is what the device model is given.
    if (const std::uint8_t outPipe = driven.interface->outPipe(); outPipe != 0) {
        sim::OutputReport output;
        output.route = sim::OutputReport::Route::InterruptOut;
        output.interfaceNumber = hid->interfaceNumber;
        output.endpointNumber = driven.interface->endpoint(outPipe)->number;
        output.data = std::move(data);
        handshake = simDevice.behaviour().output(simDevice, output);
    } else {
        // A class request to the interface: 9 is SET_REPORT, and the value has the output report
        // type, 2, in its high byte and the ID in its low byte. ID 5 gives 0x0205, and the length
        // counts the ID byte put in front.
        const sim::ControlSetup setup{0x21, 9, static_cast<std::uint16_t>(0x0200 | reportID), hid->interfaceNumber,
                                      static_cast<std::uint16_t>(data.size())};
        handshake = simDevice.behaviour().control(simDevice, setup, data).handshake;
    }
    // Run after the device has handled the output, so events already due happen before the caller
    // gets its result.
    platform.runDueEvents();
    // The driver clears a stalled endpoint itself; the report is lost.
    return call.returns(handshake == sim::Handshake::Stall ? kIOReturnError : kIOReturnSuccess);
}

}  // extern "C"
