// The entries of the USB device user client: open, close and control requests
// on the default pipe.
#include <algorithm>

#include "ComTables.h"
#include "HeldOutput.h"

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
    // One opening at a time: a second open by the same client is refused just like one by another
    // client or by a holder outside the simulation's clients.
    if (client->open || device->openBy != nullptr || device->heldElsewhere) {
        return call.returns(kIOReturnExclusiveAccess);
    }
    // The two sides of the link are set together: the client's flag permits requests, the device's
    // pointer keeps others out. usbDeviceClose undoes both.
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
    // The client is closed before the device is looked up, so closing after an unplug still takes
    // effect although the result is kIOReturnNoDevice. A second close then gives kIOReturnNotOpen.
    client->open = false;
    call.platform.wake.notify_all();  // a request held on another thread ends
    SimDevice* device = call.platform.bus.find(client->device);
    // The ownership test keeps this close from clearing an opening that belongs to another client.
    if (device != nullptr && device->openBy == client) device->openBy = nullptr;
    return call.returns(device != nullptr ? kIOReturnSuccess : kIOReturnNoDevice);
}

IOReturn deviceRequest(void* self, IOUSBDevRequest* request)
{
    PlatformCall call("DeviceRequest");
    // Bit 7 of bmRequestType gives the direction: 0x21 sends data to the device, 0xA1 asks for
    // data. A null request counts as not sending, so its fields are not read before the check
    // below.
    const bool hostToDevice = request != nullptr && (request->bmRequestType & 0x80) == 0;
    if (call.recording()) {
        call.argument("self", call.nameOf(self));
        if (request != nullptr) {
            call.argument("bmRequestType", hex(request->bmRequestType));
            call.argument("bRequest", decimal(request->bRequest));
            call.argument("wValue", hex(request->wValue));
            call.argument("wIndex", decimal(request->wIndex));
            call.argument("wLength", decimal(request->wLength));
            call.argument("wLenDone", decimal(request->wLenDone));
            // Only outgoing data is recorded here; for a read the buffer holds nothing meaningful
            // yet.
            if (hostToDevice) call.data(request->pData, request->wLength);
        }
    }
    if (auto code = call.fault()) return call.returns(*code);
    UserClient* client = clientAt(call, self, Type::Device);
    if (client == nullptr || request == nullptr) return call.returns(kIOReturnBadArgument);
    SimDevice* device = client->pluggedDevice(call.platform);
    if (device == nullptr) return call.returns(kIOReturnNoDevice);
    if (!client->open) return call.returns(kIOReturnNotOpen);
    // Guards the copies below, which use pData without a further test. A null buffer is fine when
    // wLength is 0.
    if (request->pData == nullptr && request->wLength > 0) return call.returns(kIOReturnBadArgument);
    // May wait while the device's output is held. Another thread can close the client meanwhile,
    // so any result but success ends the request before the behaviour sees it.
    if (IOReturn taken = waitUntilOutputTaken(call, device->id, *client); taken != kIOReturnSuccess) {
        request->wLenDone = 0;
        return call.returns(taken);
    }

    const sim::ControlSetup setup{request->bmRequestType, request->bRequest, request->wValue, request->wIndex,
                                  request->wLength};
    sim::Bytes sent;
    if (hostToDevice) {
        const auto* first = static_cast<const std::uint8_t*>(request->pData);
        sent.assign(first, first + request->wLength);
    }
    const sim::ControlReply reply = device->behaviour().control(*device, setup, sent);
    // Handles bus events that the behaviour's answer has made due before the caller gets its
    // result.
    call.platform.runDueEvents();
    if (reply.handshake == sim::Handshake::Stall) {
        request->wLenDone = 0;
        return call.returns(kIOUSBPipeStalled);
    }
    if (hostToDevice) {
        request->wLenDone = request->wLength;
    } else {
        // The smaller size wins, so the caller's buffer is never overrun: a reply of 18 bytes to a
        // wLength of 8 copies 8, and a reply of 4 to a wLength of 64 copies 4. wLenDone tells the
        // caller which it was.
        const std::size_t returned = std::min<std::size_t>(reply.data.size(), request->wLength);
        std::copy_n(reply.data.begin(), returned, static_cast<std::uint8_t*>(request->pData));
        request->wLenDone = static_cast<UInt32>(returned);
    }
    return call.returns(kIOReturnSuccess);
}

}  // namespace

IOUSBDeviceStruct100 g_DeviceTable = {
    nullptr, comQueryInterface, comAddRef, comRelease, usbDeviceOpen, usbDeviceClose, deviceRequest,
};

}  // namespace simplatform
