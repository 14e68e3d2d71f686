// A HID device: the platform's route to a HID-class interface, which its HID
// driver holds. While the device is open, the driver's input reports queue
// for it, and reach the input report callback on a run loop the device is
// scheduled on; output reports go through the driver, which sends them over
// the interface's interrupt OUT endpoint or as SET_REPORT requests.
#pragma once

#include "simplatform/IOHIDBase.h"
#include "simplatform/IOHIDKeys.h"

extern "C" {
#pragma GCC visibility push(default)

// kIOReturnExclusiveAccess while another client has seized the device;
// kIOReturnNoDevice once it is gone.
IOReturn IOHIDDeviceOpen(IOHIDDeviceRef device, IOOptionBits options);
// Discards the input reports still queued for the device.
IOReturn IOHIDDeviceClose(IOHIDDeviceRef device, IOOptionBits options);
// The Get rule: the device keeps the value. Null for a key it has no value of.
CFTypeRef IOHIDDeviceGetProperty(IOHIDDeviceRef device, CFStringRef key);
// The Get rule: the device's registry entry, which no reference is given for.
io_service_t IOHIDDeviceGetService(IOHIDDeviceRef device);
void IOHIDDeviceScheduleWithRunLoop(IOHIDDeviceRef device, CFRunLoopRef runLoop, CFStringRef runLoopMode);
void IOHIDDeviceUnscheduleFromRunLoop(IOHIDDeviceRef device, CFRunLoopRef runLoop, CFStringRef runLoopMode);
// Each input report is copied to `report` (at most reportLength bytes) before
// the callback runs; a null callback unregisters.
void IOHIDDeviceRegisterInputReportCallback(IOHIDDeviceRef device, uint8_t* report, CFIndex reportLength,
                                            IOHIDReportCallback callback, void* context);
void IOHIDDeviceRegisterRemovalCallback(IOHIDDeviceRef device, IOHIDCallback callback, void* context);
// Synchronous: returns once the device has taken the report; the device must
// be open. kIOReturnNotAttached once the device is gone.
IOReturn IOHIDDeviceSetReport(IOHIDDeviceRef device, IOHIDReportType reportType, CFIndex reportID,
                              const uint8_t* report, CFIndex reportLength);

#pragma GCC visibility pop
}  // extern "C"
