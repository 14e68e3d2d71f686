// The types the HID manager and HID device calls share: their objects, the
// report types and the callbacks.
#pragma once

#include <stdint.h>

#include "simplatform/IOKitLib.h"

extern "C" {
#pragma GCC visibility push(default)

// CoreFoundation objects: CFRetain and CFRelease give them back.
typedef struct __IOHIDManager* IOHIDManagerRef;
typedef struct __IOHIDDevice* IOHIDDeviceRef;

typedef enum IOHIDReportType {
    kIOHIDReportTypeInput = 0,
    kIOHIDReportTypeOutput,
    kIOHIDReportTypeFeature,
    kIOHIDReportTypeCount
} IOHIDReportType;

enum { kIOHIDOptionsTypeNone = 0x00, kIOHIDOptionsTypeSeizeDevice = 0x01 };

typedef void (*IOHIDCallback)(void* context, IOReturn result, void* sender);
typedef void (*IOHIDReportCallback)(void* context, IOReturn result, void* sender, IOHIDReportType type,
                                    uint32_t reportID, uint8_t* report, CFIndex reportLength);

#pragma GCC visibility pop
}  // extern "C"
