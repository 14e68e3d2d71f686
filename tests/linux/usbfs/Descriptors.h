// The standard descriptors of an emulated device, as the kernel exposes them
// in sysfs: the device descriptor followed by the whole configuration.
#pragma once

#include "tests/linux/usbfs/DeviceProfile.h"

namespace usbfs {

Bytes deviceDescriptor(const DeviceProfile& profile);
// Configuration, interface, HID (for HID interfaces) and endpoint descriptors.
Bytes configurationDescriptor(const DeviceProfile& profile);

}  // namespace usbfs
