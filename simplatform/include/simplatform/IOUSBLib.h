// USB user clients: the device and interface interfaces, their identifiers,
// pipe properties, transfers and control requests. Only versioned interface
// structs exist, as in current SDKs; each is held as the version of the
// identifier it was requested with. The entries listed are those the back end
// calls, in an order of our own.
#pragma once

#include "simplatform/IOCFPlugIn.h"

extern "C" {
#pragma GCC visibility push(default)

// Endpoint direction and transfer type, as pipe properties report them.
enum { kUSBOut = 0, kUSBIn = 1, kUSBNone = 2, kUSBAnyDirn = 3 };
enum { kUSBControl = 0, kUSBIsoc = 1, kUSBBulk = 2, kUSBInterrupt = 3, kUSBAnyType = 0xFF };

// A stall (the device refused a control request).
#define kIOUSBPipeStalled ((IOReturn)0xe000404f)

// The registry class of USB interfaces, named after the current USB stack's
// class; matching also finds them under the older name "IOUSBInterface".
#define kIOUSBInterfaceClassName "IOUSBHostInterface"

typedef void (*IOAsyncCallback1)(void* refcon, IOReturn result, void* arg0);

typedef struct {
    UInt8 bmRequestType;
    UInt8 bRequest;
    UInt16 wValue;
    UInt16 wIndex;
    UInt16 wLength;
    void* pData;
    UInt32 wLenDone;
} IOUSBDevRequest;

// The base device interface, as kIOUSBDeviceInterfaceID gives it.
typedef struct IOUSBDeviceStruct100 {
    SIMPLATFORM_IUNKNOWN_ENTRIES;
    IOReturn (*USBDeviceOpen)(void* self);
    IOReturn (*USBDeviceClose)(void* self);
    // Blocks until the device has taken the request; no time limit.
    IOReturn (*DeviceRequest)(void* self, IOUSBDevRequest* req);
} IOUSBDeviceStruct100;

// The interface interface of version 190, as kIOUSBInterfaceInterfaceID190
// gives it. Below version 245 the caller releases the service GetDevice gives.
typedef struct IOUSBInterfaceStruct190 {
    SIMPLATFORM_IUNKNOWN_ENTRIES;
    // The caller gets a reference to the source (the Create rule) and releases
    // it with CFRelease once the source is off every run loop.
    IOReturn (*CreateInterfaceAsyncEventSource)(void* self, CFRunLoopSourceRef* source);
    IOReturn (*USBInterfaceOpen)(void* self);
    IOReturn (*USBInterfaceClose)(void* self);
    IOReturn (*GetDevice)(void* self, io_service_t* device);
    IOReturn (*GetNumEndpoints)(void* self, UInt8* intfNumEndpoints);
    IOReturn (*GetPipeProperties)(void* self, UInt8 pipeRef, UInt8* direction, UInt8* number,
                                  UInt8* transferType, UInt16* maxPacketSize, UInt8* interval);
    // Ends every outstanding read: their callbacks follow with kIOReturnAborted.
    IOReturn (*AbortPipe)(void* self, UInt8 pipeRef);
    // Blocks until the device has taken the data; no time limit.
    IOReturn (*WritePipe)(void* self, UInt8 pipeRef, void* buf, UInt32 size);
    // A read while another is outstanding on the pipe queues behind it; without
    // the interface's event source, kIOReturnNoResources. The callback gets
    // (refcon, result, (void*)(uintptr_t)bytesRead); a read that ends short may
    // report kIOReturnUnderrun.
    IOReturn (*ReadPipeAsync)(void* self, UInt8 pipeRef, void* buf, UInt32 size,
                              IOAsyncCallback1 callback, void* refcon);
} IOUSBInterfaceStruct190;

#define kIOUSBDeviceUserClientTypeID                                                         \
    CFUUIDGetConstantUUIDWithBytes(NULL, 0x9D, 0xC7, 0xB7, 0x80, 0x9E, 0xC0, 0x11, 0xD4, 0xA5, \
                                   0x4F, 0x00, 0x0A, 0x27, 0x05, 0x28, 0x61)
#define kIOUSBInterfaceUserClientTypeID                                                      \
    CFUUIDGetConstantUUIDWithBytes(NULL, 0x2D, 0x97, 0x86, 0xC6, 0x9E, 0xF3, 0x11, 0xD4, 0xAD, \
                                   0x51, 0x00, 0x0A, 0x27, 0x05, 0x28, 0x61)
#define kIOUSBDeviceInterfaceID                                                              \
    CFUUIDGetConstantUUIDWithBytes(NULL, 0x5C, 0x81, 0x87, 0xD0, 0x9E, 0xF3, 0x11, 0xD4, 0x8B, \
                                   0x45, 0x00, 0x0A, 0x27, 0x05, 0x28, 0x61)
#define kIOUSBInterfaceInterfaceID190                                                        \
    CFUUIDGetConstantUUIDWithBytes(NULL, 0x8F, 0xDB, 0x84, 0x55, 0x74, 0xA6, 0x11, 0xD6, 0x97, \
                                   0xB1, 0x00, 0x30, 0x65, 0xD3, 0x60, 0x8E)

#pragma GCC visibility pop
}  // extern "C"
