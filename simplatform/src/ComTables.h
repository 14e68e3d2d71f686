// The COM-style function tables of the plug-in and the two user clients, and
// how their entries find the client behind `self`.
#pragma once

#include "PlatformCall.h"
#include "UserClient.h"
#include "simplatform/IOUSBLib.h"

namespace simplatform {

extern IOCFPlugInInterface g_PlugInTable;
extern IOUSBInterfaceStruct190 g_InterfaceTable;
extern IOUSBDeviceStruct182 g_DeviceTable;

// The entries every table starts with.
HRESULT comQueryInterface(void* self, REFIID iid, LPVOID* ppv);
ULONG comAddRef(void* self);
ULONG comRelease(void* self);

// The live user client of `type` whose interface table `self` is; null, with
// the misuse recorded, if there is none.
UserClient* clientAt(PlatformCall& call, void* self, UserClient::Type type);

}  // namespace simplatform
