// USB user clients: the device and interface interfaces, their identifiers,
// pipe properties, transfers and control requests.
#pragma once

#include "simplatform/IOCFPlugIn.h"

extern "C" {
#pragma GCC visibility push(default)

// Endpoint direction and transfer type, as pipe properties report them.
enum { kUSBOut = 0, kUSBIn = 1, kUSBNone = 2, kUSBAnyDirn = 3 };
enum { kUSBControl = 0, kUSBIsoc = 1, kUSBBulk = 2, kUSBInterrupt = 3, kUSBAnyType = 0xFF };

// A stall (the device refused a control request).
#define kIOUSBPipeStalled ((IOReturn)0xe000404f)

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

typedef struct IOUSBDeviceStruct {
    SIMPLATFORM_IUNKNOWN_ENTRIES;
    IOReturn (*USBDeviceOpen)(void* self);
    IOReturn (*USBDeviceClose)(void* self);
    IOReturn (*DeviceRequest)(void* self, IOUSBDevRequest* req);
} IOUSBDeviceInterface;

typedef struct IOUSBInterfaceStruct190 {
    SIMPLATFORM_IUNKNOWN_ENTRIES;
    IOReturn (*CreateInterfaceAsyncEventSource)(void* self, CFRunLoopSourceRef* source);
    IOReturn (*USBInterfaceOpen)(void* self);
    IOReturn (*USBInterfaceClose)(void* self);
    IOReturn (*GetDevice)(void* self, io_service_t* device);
    IOReturn (*GetNumEndpoints)(void* self, UInt8* intfNumEndpoints);
    IOReturn (*GetPipeProperties)(void* self, UInt8 pipeRef, UInt8* direction, UInt8* number,
                                  UInt8* transferType, UInt16* maxPacketSize, UInt8* interval);
    // Ends the outstanding read: its callback follows with kIOReturnAborted.
    IOReturn (*AbortPipe)(void* self, UInt8 pipeRef);
    IOReturn (*WritePipe)(void* self, UInt8 pipeRef, void* buf, UInt32 size);
    // One read per pipe: another while one is outstanding fails with
    // kIOReturnBusy; without the interface's event source, kIOReturnNoResources.
    // The callback gets (refcon, result, (void*)(uintptr_t)bytesRead).
    IOReturn (*ReadPipeAsync)(void* self, UInt8 pipeRef, void* buf, UInt32 size,
                              IOAsyncCallback1 callback, void* refcon);
} IOUSBInterfaceInterface190;

#define kIOUSBDeviceUserClientTypeID                                                         \
    CFUUIDGetConstantUUIDWithBytes(NULL, 0x9D, 0xC7, 0xB7, 0x80, 0x9E, 0xC0, 0x11, 0xD4, 0xA5, \
                                   0x4F, 0x00, 0x0A, 0x27, 0x05, 0x28, 0x61)
#define kIOUSBInterfaceUserClientTypeID                                                      \
    CFUUIDGetConstantUUIDWithBytes(NULL, 0x2D, 0x97, 0x86, 0xC6, 0x9E, 0xF3, 0x11, 0xD4, 0xAD, \
                                   0x51, 0x00, 0x0A, 0x27, 0x05, 0x28, 0x61)
#define kIOUSBDeviceInterfaceID                                                              \
    CFUUIDGetConstantUUIDWithBytes(NULL, 0x5C, 0x81, 0x87, 0xD0, 0x9E, 0xF3, 0x11, 0xD4, 0x8B, \
                                   0x45, 0x00, 0x0A, 0x27, 0x05, 0x28, 0x61)
#define kIOUSBInterfaceInterfaceID                                                           \
    CFUUIDGetConstantUUIDWithBytes(NULL, 0x73, 0xC9, 0x7A, 0xE8, 0x9E, 0xF3, 0x11, 0xD4, 0xB1, \
                                   0xD0, 0x00, 0x0A, 0x27, 0x05, 0x28, 0x61)

#pragma GCC visibility pop
}  // extern "C"
