#include "osx/UsbUserClients.h"

#include "osx/VexmoorIokit.h"
#include "utils/pointer/Holder.h"

using NVexmoorPointer::CHolder;

namespace {

// Queries a user-client interface from the plug-in of a registry service.
template <class TTargetTraits>
bool CreateUserClientInterface(io_service_t i_Service, CFUUIDRef i_PluginType,
                               CFUUIDRef i_InterfaceId,
                               typename TTargetTraits::HeldType* o_pInterface)
{
    CHolder<CCfPluginInterfaceTraits> ppPlugin;
    SInt32 Score = 0;
    if (IOCreatePlugInInterfaceForService(i_Service, i_PluginType, kIOCFPlugInInterfaceID,
                                          &ppPlugin, &Score) != kIOReturnSuccess)
        return false;

    CHolder<TTargetTraits> ppInterface;
    if ((*ppPlugin)->QueryInterface(ppPlugin, CFUUIDGetUUIDBytes(i_InterfaceId),
                                    reinterpret_cast<LPVOID*>(&ppInterface)) != S_OK)
        return false;
    *o_pInterface = ppInterface.Detach();
    return true;
}

}  // namespace

bool CreateUsbInterfaceInterface(io_service_t i_Interface,
                                 IOUSBInterfaceStruct190*** o_pppUsbInterfaceInterface)
{
    return CreateUserClientInterface<CUsbInterfaceInterfaceTraits>(
        i_Interface, kIOUSBInterfaceUserClientTypeID, kIOUSBInterfaceInterfaceID190,
        o_pppUsbInterfaceInterface);
}

bool CreateUsbDeviceInterface(io_service_t i_Device, IOUSBDeviceStruct182*** o_pppUsbDeviceInterface)
{
    // Version 182 is the first with DeviceRequestTO.
    return CreateUserClientInterface<CUsbDeviceInterfaceTraits>(
        i_Device, kIOUSBDeviceUserClientTypeID, kIOUSBDeviceInterfaceID182, o_pppUsbDeviceInterface);
}

bool GetUsbDeviceFromUsbInterface(IOUSBInterfaceStruct190** i_ppUsbInterfaceInterface,
                                  IOUSBDeviceStruct182*** o_pppUsbDeviceInterface)
{
    // Below interface version 245 the service GetDevice gives is ours to release.
    io_service_t Device = 0;
    if ((*i_ppUsbInterfaceInterface)->GetDevice(i_ppUsbInterfaceInterface, &Device) !=
        kIOReturnSuccess)
        return false;
    const bool ReturnValue = CreateUsbDeviceInterface(Device, o_pppUsbDeviceInterface);
    IOObjectRelease(Device);
    return ReturnValue;
}
