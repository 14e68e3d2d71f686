// The HID manager: the HID devices that match a dictionary of HID device
// properties (kIOHIDVendorIDKey, kIOHIDProductIDKey, ...).
#pragma once

#include "simplatform/IOHIDDevice.h"

extern "C" {
#pragma GCC visibility push(default)

// The Create rule.
IOHIDManagerRef IOHIDManagerCreate(CFAllocatorRef allocator, IOOptionBits options);
// Null matches every HID device. The manager keeps its own copy.
void IOHIDManagerSetDeviceMatching(IOHIDManagerRef manager, CFDictionaryRef matching);
// The Copy rule: a set of the matching devices the caller releases; null
// when none match.
CFSetRef IOHIDManagerCopyDevices(IOHIDManagerRef manager);

#pragma GCC visibility pop
}  // extern "C"
