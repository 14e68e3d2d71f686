// The USB user clients of registry services: the interface interface of an
// interface service, the device interface of a device service, each a new
// reference the caller owns. The out-parameter is written only on true.
#pragma once

#include "osx/OsxPlatform.h"

bool CreateUsbInterfaceInterface(io_service_t i_Interface,
                                 IOUSBInterfaceStruct190*** o_pppUsbInterfaceInterface);
bool CreateUsbDeviceInterface(io_service_t i_Device, IOUSBDeviceStruct182*** o_pppUsbDeviceInterface);
// The device interface of the device an interface belongs to.
bool GetUsbDeviceFromUsbInterface(IOUSBInterfaceStruct190** i_ppUsbInterfaceInterface,
                                  IOUSBDeviceStruct182*** o_pppUsbDeviceInterface);
