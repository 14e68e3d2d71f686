// The entries of the USB device user client: open and close, the
// configuration descriptor, and control requests on the default pipe, which
// need no open.
#include <algorithm>
#include <chrono>

#include "ComTables.h"
#include "HeldOutput.h"
#include "devices/Descriptors.h"

namespace simplatform {

namespace {

using Type = UserClient::Type;

IOReturn usbDeviceOpen(void* self)
{
    PlatformCall call("USBDeviceOpen");
    if (call.recording()) call.argument("self", call.nameOf(self));
    if (auto code = call.fault()) return call.returns(*code);
    UserClient* client = clientAt(call, self, Type::Device);
    if (client == nullptr) return call.returns(kIOReturnBadArgument);
    SimDevice* device = client->pluggedDevice(call.platform);
    if (device == nullptr) return call.returns(kIOReturnNoDevice);
    if (client->open || device->openBy != nullptr || device->heldElsewhere) {
        return call.returns(kIOReturnExclusiveAccess);
    }
    client->open = true;
    device->openBy = client;
    return call.returns(kIOReturnSuccess);
}

IOReturn usbDeviceClose(void* self)
{
    PlatformCall call("USBDeviceClose");
    if (call.recording()) call.argument("self", call.nameOf(self));
    if (auto code = call.fault()) return call.returns(*code);
    UserClient* client = clientAt(call, self, Type::Device);
    if (client == nullptr) return call.returns(kIOReturnBadArgument);
    if (!client->open) return call.returns(kIOReturnNotOpen);
    client->open = false;
    SimDevice* device = call.platform.bus.find(client->device);
    if (device != nullptr && device->openBy == client) device->openBy = nullptr;
    return call.returns(device != nullptr ? kIOReturnSuccess : kIOReturnNoDevice);
}

IOReturn getNumberOfConfigurations(void* self, UInt8* numConfig)
{
    PlatformCall call("GetNumberOfConfigurations");
    if (call.recording()) call.argument("self", call.nameOf(self));
    if (auto code = call.fault()) return call.returns(*code);
    UserClient* client = clientAt(call, self, Type::Device);
    if (client == nullptr || numConfig == nullptr) return call.returns(kIOReturnBadArgument);
    if (client->pluggedDevice(call.platform) == nullptr) return call.returns(kIOReturnNoDevice);
    *numConfig = 1;
    return call.returns(kIOReturnSuccess);
}

IOReturn getConfigurationDescriptorPtr(void* self, UInt8 configIndex, IOUSBConfigurationDescriptorPtr* desc)
{
    PlatformCall call("GetConfigurationDescriptorPtr");
    if (call.recording()) {
        call.argument("self", call.nameOf(self));
        call.argument("configIndex", decimal(configIndex));
    }
    if (auto code = call.fault()) return call.returns(*code);
    UserClient* client = clientAt(call, self, Type::Device);
    if (client == nullptr || desc == nullptr) return call.returns(kIOReturnBadArgument);
    SimDevice* device = client->pluggedDevice(call.platform);
    if (device == nullptr) return call.returns(kIOReturnNoDevice);
    // The one configuration a device has.
    if (configIndex != 0) return call.returns(kIOReturnBadArgument);
    // Kept by the client object, so the pointer lasts as long as it does.
    if (client->configurationDescriptor.empty()) {
        client->configurationDescriptor = devices::configurationDescriptor(device->description());
    }
    *desc = reinterpret_cast<IOUSBConfigurationDescriptorPtr>(client->configurationDescriptor.data());
    if (call.recording()) call.result("0x0 " + decimal(static_cast<std::int64_t>(client->configurationDescriptor.size())) + " bytes");
    return kIOReturnSuccess;
}

// What DeviceRequest and DeviceRequestTO share: the request's fields, and the
// limits it runs under, 0 for none.
struct ControlRequest {
    UInt8 bmRequestType;
    UInt8 bRequest;
    UInt16 wValue;
    UInt16 wIndex;
    UInt16 wLength;
    void* pData;
    UInt32* wLenDone;
    UInt32 noDataTimeout;
    UInt32 completionTimeout;
};

// The control pipe moves no data while the device NAKs, so a held request
// ends at the earlier of its two limits.
std::optional<sim::Time> requestLimit(const Platform& platform, const ControlRequest& request)
{
    std::optional<sim::Duration> limit;
    for (UInt32 milliseconds : {request.noDataTimeout, request.completionTimeout}) {
        if (milliseconds == 0) continue;
        const sim::Duration duration = std::chrono::milliseconds(milliseconds);
        limit = limit ? std::min(*limit, duration) : duration;
    }
    if (!limit) return std::nullopt;
    return platform.clock.now() + *limit;
}

IOReturn controlRequest(PlatformCall& call, void* self, const ControlRequest& request)
{
    const bool hostToDevice = (request.bmRequestType & 0x80) == 0;
    if (call.recording()) {
        call.argument("self", call.nameOf(self));
        call.argument("bmRequestType", hex(request.bmRequestType));
        call.argument("bRequest", decimal(request.bRequest));
        call.argument("wValue", hex(request.wValue));
        call.argument("wIndex", decimal(request.wIndex));
        call.argument("wLength", decimal(request.wLength));
        call.argument("wLenDone", decimal(*request.wLenDone));
        call.argument("noDataTimeout", decimal(request.noDataTimeout));
        call.argument("completionTimeout", decimal(request.completionTimeout));
        if (hostToDevice) call.data(request.pData, request.wLength);
    }
    if (auto code = call.fault()) return call.returns(*code);
    UserClient* client = clientAt(call, self, Type::Device);
    if (client == nullptr) return call.returns(kIOReturnBadArgument);
    SimDevice* device = client->pluggedDevice(call.platform);
    if (device == nullptr) return call.returns(kIOReturnNoDevice);
    if (request.pData == nullptr && request.wLength > 0) return call.returns(kIOReturnBadArgument);
    Platform& platform = call.platform;
    const void* clientAddress = client->address();
    const IOReturn taken = waitUntilOutputTaken(
        call, device->id, [&platform, clientAddress] { return platform.objects.find<UserClient>(clientAddress) != nullptr; },
        requestLimit(platform, request));
    if (taken != kIOReturnSuccess) {
        *request.wLenDone = 0;
        return call.returns(taken);
    }

    const sim::ControlSetup setup{request.bmRequestType, request.bRequest, request.wValue, request.wIndex,
                                  request.wLength};
    sim::Bytes sent;
    if (hostToDevice) {
        const auto* first = static_cast<const std::uint8_t*>(request.pData);
        sent.assign(first, first + request.wLength);
    }
    const sim::ControlReply reply = device->behaviour().control(*device, setup, sent);
    platform.runDueEvents();
    // The control pipe's stall lasts only until the next request.
    if (reply.handshake == sim::Handshake::Stall) {
        *request.wLenDone = 0;
        return call.returns(stallCode(platform.registry.stack));
    }
    if (hostToDevice) {
        *request.wLenDone = request.wLength;
    } else {
        const std::size_t returned = std::min<std::size_t>(reply.data.size(), request.wLength);
        std::copy_n(reply.data.begin(), returned, static_cast<std::uint8_t*>(request.pData));
        *request.wLenDone = static_cast<UInt32>(returned);
    }
    return call.returns(kIOReturnSuccess);
}

IOReturn deviceRequest(void* self, IOUSBDevRequest* request)
{
    PlatformCall call("DeviceRequest");
    if (request == nullptr) return call.returns(kIOReturnBadArgument);
    return controlRequest(call, self,
                          {request->bmRequestType, request->bRequest, request->wValue, request->wIndex,
                           request->wLength, request->pData, &request->wLenDone, kUSBDefaultControlNoDataTimeoutMS,
                           kUSBDefaultControlCompletionTimeoutMS});
}

IOReturn deviceRequestTO(void* self, IOUSBDevRequestTO* request)
{
    PlatformCall call("DeviceRequestTO");
    if (request == nullptr) return call.returns(kIOReturnBadArgument);
    return controlRequest(call, self,
                          {request->bmRequestType, request->bRequest, request->wValue, request->wIndex,
                           request->wLength, request->pData, &request->wLenDone, request->noDataTimeout,
                           request->completionTimeout});
}

}  // namespace

IOUSBDeviceStruct182 g_DeviceTable = {
    nullptr,
    comQueryInterface,
    comAddRef,
    comRelease,
    usbDeviceOpen,
    usbDeviceClose,
    getNumberOfConfigurations,
    getConfigurationDescriptorPtr,
    deviceRequest,
    deviceRequestTO,
};

}  // namespace simplatform
