// A USB device's description as libusb gives it: the identifiers of its
// device descriptor, its port path, and the strings of its string
// descriptors, which only an open device can be asked for.
#pragma once

#include <libusb.h>

#include "common/UsbDeviceDescription.h"

// The identifiers and the location, "<bus>-<port>[.<port>...]" as the kernel
// names the device ("1-3.2"); no USB traffic.
CUsbDeviceDescription DescribeUsbDevice(libusb_device* i_pDevice);
// Asks the open device for the strings its device descriptor names, in its
// first language, and adds those it answers to io_pDescription.
void ReadUsbDeviceStrings(libusb_device_handle* i_pHandle, CUsbDeviceDescription* io_pDescription);
