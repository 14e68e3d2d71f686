// A USB device's description as the I/O Kit registry holds it: the
// identifiers of the interface's entry, and the strings and location ID of
// its device's entry.
#pragma once

#include "common/UsbDeviceDescription.h"
#include "osx/OsxPlatform.h"

// What the registry says of the device an interface service belongs to; the
// location is the location ID in hexadecimal ("0x14200000"). Properties the
// registry lacks stay unset (0, empty). No USB traffic.
CUsbDeviceDescription ReadUsbDeviceDescription(io_service_t i_Interface);
