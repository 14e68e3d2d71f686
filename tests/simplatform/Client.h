// What a client of the platform does, in small steps, for the tests of the
// simulated platform. Each helper makes the same platform calls a client
// would, so the record and the accounting see them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "simplatform/CoreFoundation.h"
#include "simplatform/IOKitLib.h"
#include "simplatform/IOUSBLib.h"
#include "simplatform/Simulation.h"

namespace client {

// A model with every interface vendor-specific, so that no HID driver holds
// it and the client opens it itself.
inline sim::DeviceModel vendorClass(sim::DeviceModel model)
{
    for (sim::Interface& interface : model.interfaces) interface.interfaceClass = sim::InterfaceClass::Vendor;
    return model;
}

// The properties a matching dictionary holds besides the class; absent ones are left out.
struct Match {
    Match(std::optional<std::int64_t> vendorId = {}, std::optional<std::int64_t> productId = {},
          std::optional<std::int64_t> configurationValue = {}, std::optional<std::int64_t> interfaceNumber = {})
        : vendorId(vendorId), productId(productId), configurationValue(configurationValue),
          interfaceNumber(interfaceNumber)
    {
    }
    std::optional<std::int64_t> vendorId;
    std::optional<std::int64_t> productId;
    std::optional<std::int64_t> configurationValue;
    std::optional<std::int64_t> interfaceNumber;
};

inline void setNumber(CFMutableDictionaryRef dictionary, const char* key, std::int64_t value)
{
    const SInt32 narrow = static_cast<SInt32>(value);
    CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &narrow);
    CFDictionarySetValue(dictionary, __CFStringMakeConstantString(key), number);
    CFRelease(number);
}

inline CFMutableDictionaryRef matching(const Match& match, const char* className = "IOUSBInterface")
{
    CFMutableDictionaryRef dictionary = IOServiceMatching(className);
    if (match.vendorId) setNumber(dictionary, "idVendor", *match.vendorId);
    if (match.productId) setNumber(dictionary, "idProduct", *match.productId);
    if (match.configurationValue) setNumber(dictionary, "bConfigurationValue", *match.configurationValue);
    if (match.interfaceNumber) setNumber(dictionary, "bInterfaceNumber", *match.interfaceNumber);
    return dictionary;
}

// Every matching service, each with one reference the caller gives back.
inline std::vector<io_service_t> services(CFMutableDictionaryRef dictionary)
{
    mach_port_t master = MACH_PORT_NULL;
    EXPECT_EQ(IOMainPort(bootstrap_port, &master), KERN_SUCCESS);
    io_iterator_t iterator = IO_OBJECT_NULL;
    EXPECT_EQ(IOServiceGetMatchingServices(master, dictionary, &iterator), KERN_SUCCESS);
    std::vector<io_service_t> found;
    while (io_service_t service = IOIteratorNext(iterator)) found.push_back(service);
    EXPECT_EQ(IOObjectRelease(iterator), KERN_SUCCESS);
    EXPECT_EQ(mach_port_deallocate(mach_task_self(), master), KERN_SUCCESS);
    return found;
}

inline std::vector<io_service_t> services(const Match& match)
{
    return services(matching(match));
}

inline void release(const std::vector<io_service_t>& services)
{
    for (io_service_t service : services) EXPECT_EQ(IOObjectRelease(service), KERN_SUCCESS);
}

// The user client of a service through its plug-in; null if refused.
template <class Interface>
Interface** userClient(io_service_t service, CFUUIDRef type, CFUUIDRef interfaceId)
{
    IOCFPlugInInterface** plugIn = nullptr;
    SInt32 score = 0;
    if (IOCreatePlugInInterfaceForService(service, type, kIOCFPlugInInterfaceID, &plugIn, &score) !=
        kIOReturnSuccess) {
        return nullptr;
    }
    Interface** wanted = nullptr;
    const HRESULT result = (*plugIn)->QueryInterface(plugIn, CFUUIDGetUUIDBytes(interfaceId),
                                                     reinterpret_cast<LPVOID*>(&wanted));
    (*plugIn)->Release(plugIn);
    return result == S_OK ? wanted : nullptr;
}

using InterfaceInterface = IOUSBInterfaceStruct190;
using DeviceInterface = IOUSBDeviceStruct182;

inline InterfaceInterface** interfaceClient(io_service_t service)
{
    return userClient<InterfaceInterface>(service, kIOUSBInterfaceUserClientTypeID, kIOUSBInterfaceInterfaceID190);
}

inline DeviceInterface** deviceClient(io_service_t service)
{
    return userClient<DeviceInterface>(service, kIOUSBDeviceUserClientTypeID, kIOUSBDeviceInterfaceID182);
}

// The user client of one interface of a plugged-in device.
inline InterfaceInterface** interfaceOf(sim::DeviceId device, std::uint8_t interfaceNumber = 0)
{
    const std::vector<io_service_t> found = services(matching({}));
    InterfaceInterface** result = nullptr;
    for (io_service_t service : found) {
        if (service == sim::interfaceService(device, interfaceNumber)) result = interfaceClient(service);
    }
    release(found);
    return result;
}

inline DeviceInterface** deviceOf(InterfaceInterface** interface)
{
    io_service_t service = IO_OBJECT_NULL;
    if ((*interface)->GetDevice(interface, &service) != kIOReturnSuccess) return nullptr;
    DeviceInterface** device = deviceClient(service);
    IOObjectRelease(service);
    return device;
}

// An interface opened, with its source (a reference of its own) on this
// thread's run loop in the default mode; closes and gives everything back
// when it goes.
class OpenInterface {
public:
    explicit OpenInterface(sim::DeviceId device, std::uint8_t interfaceNumber = 0)
        : interface(interfaceOf(device, interfaceNumber))
    {
        if (interface == nullptr) return;
        opened = (*interface)->USBInterfaceOpen(interface);
        (*interface)->CreateInterfaceAsyncEventSource(interface, &source);
        if (source != nullptr) CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopDefaultMode);
    }
    ~OpenInterface()
    {
        if (interface == nullptr) return;
        if (source != nullptr) {
            CFRunLoopRemoveSource(CFRunLoopGetCurrent(), source, kCFRunLoopDefaultMode);
            CFRelease(source);
        }
        if (opened == kIOReturnSuccess) (*interface)->USBInterfaceClose(interface);
        (*interface)->Release(interface);
    }
    OpenInterface(const OpenInterface&) = delete;
    OpenInterface& operator=(const OpenInterface&) = delete;

    InterfaceInterface** interface = nullptr;
    IOReturn opened = kIOReturnError;
    CFRunLoopSourceRef source = nullptr;
};

// One read's completion as its callback saw it.
struct Completed {
    int calls = 0;
    IOReturn result = kIOReturnError;
    std::uint32_t bytes = 0;
    bool stopLoop = true;  // the callback stops the current run loop
};

inline void onCompletion(void* refcon, IOReturn result, void* arg0)
{
    auto* completed = static_cast<Completed*>(refcon);
    ++completed->calls;
    completed->result = result;
    completed->bytes = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(arg0));
    if (completed->stopLoop) CFRunLoopStop(CFRunLoopGetCurrent());
}

// Arms a read on pipe 1 whose completion lands in `completed`.
inline IOReturn startRead(InterfaceInterface** interface, void* buffer, UInt32 size, Completed& completed)
{
    return (*interface)->ReadPipeAsync(interface, 1, buffer, size, onCompletion, &completed);
}

}  // namespace client
