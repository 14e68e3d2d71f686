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

// A stall, as the USB stack before IOUSBHostFamily reports it; the current
// stack's code is in IOUSBHostFamilyDefinitions.h. A stalled interrupt pipe
// stays halted until ClearPipeStallBothEnds.
#define kIOUSBPipeStalled ((IOReturn)0xe000404f)
// A control request that ran out of time.
#define kIOUSBTransactionTimeout ((IOReturn)0xe0004051)

// The limits DeviceRequest puts on a control request: 5 s without data
// moving, and no limit on the whole.
enum { kUSBDefaultControlNoDataTimeoutMS = 5000, kUSBDefaultControlCompletionTimeoutMS = 0 };

// The registry classes as the SDK names them. The current USB stack's
// classes are IOUSBHostDevice and IOUSBHostInterface; its registry matches
// these older names too.
#define kIOUSBDeviceClassName "IOUSBDevice"
#define kIOUSBInterfaceClassName "IOUSBInterface"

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

// A control request with limits of its own, in milliseconds: without data
// moving, and for the whole request; 0 puts no limit of that kind.
typedef struct {
    UInt8 bmRequestType;
    UInt8 bRequest;
    UInt16 wValue;
    UInt16 wIndex;
    UInt16 wLength;
    void* pData;
    UInt32 wLenDone;
    UInt32 noDataTimeout;
    UInt32 completionTimeout;
} IOUSBDevRequestTO;

// The head of a configuration descriptor, as the device sent it: wTotalLength
// bytes of descriptors follow from here, in USB (little-endian) byte order.
typedef struct __attribute__((packed)) {
    UInt8 bLength;
    UInt8 bDescriptorType;
    UInt16 wTotalLength;
    UInt8 bNumInterfaces;
    UInt8 bConfigurationValue;
    UInt8 iConfiguration;
    UInt8 bmAttributes;
    UInt8 MaxPower;
} IOUSBConfigurationDescriptor;
typedef IOUSBConfigurationDescriptor* IOUSBConfigurationDescriptorPtr;

// The entries of the base device interface.
#define SIMPLATFORM_USB_DEVICE_ENTRIES                                                    \
    IOReturn (*USBDeviceOpen)(void* self);                                               \
    IOReturn (*USBDeviceClose)(void* self);                                              \
    IOReturn (*GetNumberOfConfigurations)(void* self, UInt8* numConfig);                 \
    /* The device need not be open; the descriptor lasts as long as the interface. */    \
    IOReturn (*GetConfigurationDescriptorPtr)(void* self, UInt8 configIndex,             \
                                              IOUSBConfigurationDescriptorPtr* desc);    \
    /* The device need not be open; the limits of kUSBDefaultControl...TimeoutMS. */     \
    IOReturn (*DeviceRequest)(void* self, IOUSBDevRequest* req)

// The base device interface, as kIOUSBDeviceInterfaceID gives it.
typedef struct IOUSBDeviceStruct100 {
    SIMPLATFORM_IUNKNOWN_ENTRIES;
    SIMPLATFORM_USB_DEVICE_ENTRIES;
} IOUSBDeviceStruct100;

// The device interface of version 182, as kIOUSBDeviceInterfaceID182 gives it.
typedef struct IOUSBDeviceStruct182 {
    SIMPLATFORM_IUNKNOWN_ENTRIES;
    SIMPLATFORM_USB_DEVICE_ENTRIES;
    // DeviceRequest with the request's own limits.
    IOReturn (*DeviceRequestTO)(void* self, IOUSBDevRequestTO* req);
} IOUSBDeviceStruct182;

// The interface interface of version 190, as kIOUSBInterfaceInterfaceID190
// gives it. Below version 245 the caller releases the service GetDevice gives.
typedef struct IOUSBInterfaceStruct190 {
    SIMPLATFORM_IUNKNOWN_ENTRIES;
    // The caller gets a reference to the source (the Create rule) and releases
    // it with CFRelease once the source is off every run loop.
    IOReturn (*CreateInterfaceAsyncEventSource)(void* self, CFRunLoopSourceRef* source);
    // kIOReturnExclusiveAccess while another client, or a driver, holds it.
    IOReturn (*USBInterfaceOpen)(void* self);
    IOReturn (*USBInterfaceClose)(void* self);
    IOReturn (*GetDevice)(void* self, io_service_t* device);
    IOReturn (*GetNumEndpoints)(void* self, UInt8* intfNumEndpoints);
    IOReturn (*GetPipeProperties)(void* self, UInt8 pipeRef, UInt8* direction, UInt8* number,
                                  UInt8* transferType, UInt16* maxPacketSize, UInt8* interval);
    // Ends every outstanding read: their callbacks follow with kIOReturnAborted.
    IOReturn (*AbortPipe)(void* self, UInt8 pipeRef);
    // Blocks until the device has taken the data; no time limit. A halted
    // pipe refuses it with the stall code.
    IOReturn (*WritePipe)(void* self, UInt8 pipeRef, void* buf, UInt32 size);
    // A read while another is outstanding on the pipe queues behind it; without
    // the interface's event source, kIOReturnNoResources; on a halted pipe, the
    // stall code. The callback gets (refcon, result, (void*)(uintptr_t)bytesRead);
    // a read that ends short may report kIOReturnUnderrun.
    IOReturn (*ReadPipeAsync)(void* self, UInt8 pipeRef, void* buf, UInt32 size,
                              IOAsyncCallback1 callback, void* refcon);
    // Clears a halt on our side and the device's (CLEAR_FEATURE(ENDPOINT_HALT));
    // outstanding reads on the pipe end with kIOReturnAborted.
    IOReturn (*ClearPipeStallBothEnds)(void* self, UInt8 pipeRef);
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
#define kIOUSBDeviceInterfaceID182                                                           \
    CFUUIDGetConstantUUIDWithBytes(NULL, 0x15, 0x2F, 0xC4, 0x96, 0x48, 0x91, 0x11, 0xD5, 0x9D, \
                                   0x52, 0x00, 0x0A, 0x27, 0x80, 0x1E, 0x86)
#define kIOUSBInterfaceInterfaceID190                                                        \
    CFUUIDGetConstantUUIDWithBytes(NULL, 0x8F, 0xDB, 0x84, 0x55, 0x74, 0xA6, 0x11, 0xD6, 0x97, \
                                   0xB1, 0x00, 0x30, 0x65, 0xD3, 0x60, 0x8E)

#pragma GCC visibility pop
}  // extern "C"
