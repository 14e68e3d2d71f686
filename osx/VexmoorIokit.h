// Holder traits for the platform objects the USB back end owns: the COM-style
// plug-in, USB device and USB interface interfaces, which are given back
// through their own Release entry, the CoreFoundation objects (the HID manager
// and HID devices among them), and the plain I/O Kit and Mach handles. Each
// interface is held as the struct version of the identifier it is requested
// with.
#pragma once

#include "osx/OsxPlatform.h"
#include "utils/pointer/Holder.h"

namespace NVexmoorIokit {

// Gives back one reference of a COM-style interface through its own table.
template <class TInterface>
struct CComInterfaceTraits {
    typedef TInterface** HeldType;
    static HeldType EmptyValue() { return nullptr; }
    static void Release(HeldType& io_rValue)
    {
        if (io_rValue != nullptr)
            (*io_rValue)->Release(io_rValue);
        io_rValue = EmptyValue();
    }
};

// Gives back one reference of a CoreFoundation object.
template <class TReference>
struct CCfObjectTraits {
    typedef TReference HeldType;
    static HeldType EmptyValue() { return nullptr; }
    static void Release(HeldType& io_rValue)
    {
        if (io_rValue != EmptyValue())
            CFRelease(io_rValue);
        io_rValue = EmptyValue();
    }
};

}  // namespace NVexmoorIokit

struct CCfPluginInterfaceTraits : NVexmoorIokit::CComInterfaceTraits<IOCFPlugInInterfaceStruct> {};
struct CUsbDeviceInterfaceTraits : NVexmoorIokit::CComInterfaceTraits<IOUSBDeviceStruct182> {};
struct CUsbInterfaceInterfaceTraits
    : NVexmoorIokit::CComInterfaceTraits<IOUSBInterfaceStruct190> {};

// A registry object (service or iterator), given back with IOObjectRelease.
struct CIoObjectTraits {
    typedef io_object_t HeldType;
    static HeldType EmptyValue() { return 0; }
    static void Release(HeldType& io_rValue)
    {
        if (io_rValue != EmptyValue())
            IOObjectRelease(io_rValue);
        io_rValue = EmptyValue();
    }
};

// A send right of this task, given back with mach_port_deallocate.
struct CMachPortTraits {
    typedef mach_port_t HeldType;
    static HeldType EmptyValue() { return MACH_PORT_NULL; }
    static void Release(HeldType& io_rValue)
    {
        if (io_rValue != EmptyValue())
            mach_port_deallocate(mach_task_self(), io_rValue);
        io_rValue = EmptyValue();
    }
};

// A CoreFoundation object of which this code owns one reference.
struct CCfTypeTraits : NVexmoorIokit::CCfObjectTraits<CFTypeRef> {};
// A run-loop source of which this code owns one reference.
struct CCfRunLoopSourceTraits : NVexmoorIokit::CCfObjectTraits<CFRunLoopSourceRef> {};
struct CCfSetTraits : NVexmoorIokit::CCfObjectTraits<CFSetRef> {};
struct CCfMutableDictionaryTraits : NVexmoorIokit::CCfObjectTraits<CFMutableDictionaryRef> {};
struct CHidManagerTraits : NVexmoorIokit::CCfObjectTraits<IOHIDManagerRef> {};
struct CHidDeviceTraits : NVexmoorIokit::CCfObjectTraits<IOHIDDeviceRef> {};
