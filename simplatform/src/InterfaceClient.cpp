// The entries of the USB interface user client: open and close, the async
// event source, the pipe properties and the pipe transfers.
#include "ComTables.h"
#include "HeldOutput.h"

namespace simplatform {

namespace {

using Type = UserClient::Type;

// The open interface behind `self`, or the code that refuses the call.
struct OpenInterface {
    // Callers test refusal before using the pointers. On kIOReturnBadArgument all three are null,
    // while on kIOReturnNotOpen the client and the interface are set although the call must be
    // refused.
    UserClient* client = nullptr;
    SimDevice* device = nullptr;
    DeviceInterface* interface = nullptr;
    IOReturn refusal = kIOReturnSuccess;
};

// Checks in a fixed order: a valid client, then a plugged interface, then the open flag. An
// unplugged device therefore answers kIOReturnNoDevice even to a client that never opened it.
OpenInterface openInterface(PlatformCall& call, void* self)
{
    OpenInterface found;
    found.client = clientAt(call, self, Type::Interface);
    if (found.client == nullptr) {
        found.refusal = kIOReturnBadArgument;
        return found;
    }
    found.device = found.client->pluggedDevice(call.platform);
    found.interface = found.client->pluggedInterface(call.platform);
    if (found.interface == nullptr) {
        found.refusal = kIOReturnNoDevice;
    } else if (!found.client->open) {
        found.refusal = kIOReturnNotOpen;
    }
    return found;
}

// Ends the pipe's outstanding reads of `owner` (of anyone: null), each
// completing with kIOReturnAborted and the bytes it has.
void abortReads(Platform& platform, SimDevice& device, InPipe& pipe, const UserClient* owner = nullptr)
{
    // cancel has already taken these reads off the queue and returned copies, so posting cannot
    // disturb the loop. The source is dereferenced unchecked because readPipeAsync refuses a read
    // from a client without one.
    for (const ReadRequest& request : pipe.cancel(owner)) {
        platform.post(*request.source, request.completion(kIOReturnAborted), device.faults.abortDelay);
    }
}

IOReturn createInterfaceAsyncEventSource(void* self, CFRunLoopSourceRef* source)
{
    PlatformCall call("CreateInterfaceAsyncEventSource");
    if (call.recording()) call.argument("self", call.nameOf(self));
    if (auto code = call.fault()) return call.returns(*code);
    // Uses clientAt and not openInterface, because the source may be created before the interface
    // is opened.
    UserClient* client = clientAt(call, self, Type::Interface);
    if (client == nullptr) return call.returns(kIOReturnBadArgument);
    if (client->pluggedDevice(call.platform) == nullptr) return call.returns(kIOReturnNoDevice);
    if (source == nullptr) return call.returns(kIOReturnBadArgument);
    // The interface object keeps the one source it makes; every call gives the
    // caller a reference of its own to it.
    if (client->source == nullptr) {
        RunLoopSource* created = call.platform.objects.create<RunLoopSource>(call.platform.epoch, *client);
        // This reference belongs to the interface object. It keeps the source alive after the
        // caller releases its own, which matters because outstanding reads hold a plain pointer to
        // the source.
        created->internalRefs = 1;
        client->source = created;
    } else {
        // The first caller gets the reference that comes with creation; later callers need one
        // added here.
        call.platform.objects.retainClient(*client->source);
    }
    *source = static_cast<CFRunLoopSourceRef>(client->source->address());
    if (call.recording()) call.result("0x0 " + client->source->name());
    return kIOReturnSuccess;
}

IOReturn usbInterfaceOpen(void* self)
{
    PlatformCall call("USBInterfaceOpen");
    if (call.recording()) call.argument("self", call.nameOf(self));
    if (auto code = call.fault()) return call.returns(*code);
    UserClient* client = clientAt(call, self, Type::Interface);
    if (client == nullptr) return call.returns(kIOReturnBadArgument);
    // The plug check comes before the check for a repeated open, so reopening after an unplug
    // gives kIOReturnNoDevice and not success.
    DeviceInterface* interface = client->pluggedInterface(call.platform);
    if (interface == nullptr) return call.returns(kIOReturnNoDevice);
    // Opening again what this client holds open already succeeds; one close ends it.
    if (client->open) return call.returns(kIOReturnSuccess);
    // The client itself does not have the interface open at this point, so a non-null openBy is
    // another client. heldElsewhere refuses the open without any client being recorded as the
    // holder.
    if (interface->openBy != nullptr || interface->heldElsewhere) return call.returns(kIOReturnExclusiveAccess);
    // The flag and openBy change together, here and in usbInterfaceClose. The flag answers for the
    // client's calls, openBy keeps other clients out.
    client->open = true;
    interface->openBy = client;
    return call.returns(kIOReturnSuccess);
}

IOReturn usbInterfaceClose(void* self)
{
    PlatformCall call("USBInterfaceClose");
    if (call.recording()) call.argument("self", call.nameOf(self));
    if (auto code = call.fault()) return call.returns(*code);
    UserClient* client = clientAt(call, self, Type::Interface);
    if (client == nullptr) return call.returns(kIOReturnBadArgument);
    if (!client->open) return call.returns(kIOReturnNotOpen);
    // Cleared before the device is looked up, so closing after an unplug still leaves the client
    // closed: that call returns kIOReturnNoDevice and a second one kIOReturnNotOpen. Clearing it
    // before the notification lets a woken write find the interface closed.
    client->open = false;
    call.platform.wake.notify_all();  // a write held on another thread ends
    SimDevice* device = call.platform.bus.find(client->device);
    DeviceInterface* interface = device == nullptr ? nullptr : device->interface(client->interfaceNumber);
    if (interface != nullptr) {
        interface->openBy = nullptr;
        // Passing the client limits the abort to its own reads, unlike abortPipe, which ends
        // everyone's.
        for (InPipe& pipe : interface->inPipes) abortReads(call.platform, *device, pipe, client);
    }
    return call.returns(device != nullptr ? kIOReturnSuccess : kIOReturnNoDevice);
}

IOReturn getDevice(void* self, io_service_t* deviceService)
{
    PlatformCall call("GetDevice");
    if (call.recording()) call.argument("self", call.nameOf(self));
    if (auto code = call.fault()) return call.returns(*code);
    UserClient* client = clientAt(call, self, Type::Interface);
    if (client == nullptr || deviceService == nullptr) return call.returns(kIOReturnBadArgument);
    SimDevice* device = client->pluggedDevice(call.platform);
    if (device == nullptr) return call.returns(kIOReturnNoDevice);
    // The caller gets a client reference of its own to the device's handle and gives it back with
    // IOObjectRelease. The interface need not be open for this call.
    call.platform.registry.retainClient(device->handle);
    *deviceService = device->handle;
    if (call.recording()) call.result("0x0 " + hex(device->handle));
    return kIOReturnSuccess;
}

IOReturn getNumEndpoints(void* self, UInt8* count)
{
    PlatformCall call("GetNumEndpoints");
    if (call.recording()) call.argument("self", call.nameOf(self));
    if (auto code = call.fault()) return call.returns(*code);
    OpenInterface open = openInterface(call, self);
    if (open.refusal != kIOReturnSuccess) return call.returns(open.refusal);
    // The number covers the endpoints in the interface's description. Pipe 0 is not among them,
    // although getPipeProperties answers for it too.
    if (count == nullptr) return call.returns(kIOReturnBadArgument);
    *count = static_cast<UInt8>(open.interface->description.endpoints.size());
    if (call.recording()) call.result("0x0 " + decimal(*count));
    return kIOReturnSuccess;
}

IOReturn getPipeProperties(void* self, UInt8 pipeRef, UInt8* direction, UInt8* number, UInt8* transferType,
                           UInt16* maxPacketSize, UInt8* interval)
{
    PlatformCall call("GetPipeProperties");
    if (call.recording()) {
        call.argument("self", call.nameOf(self));
        call.argument("pipeRef", decimal(pipeRef));
    }
    if (auto code = call.fault()) return call.returns(*code);
    // A second kind of fault, chosen by pipe. It is answered before self is checked, so it also
    // hits a client that has not opened the interface.
    if (auto code = call.platform.faults.pipeProperties(pipeRef)) return call.returns(*code);
    OpenInterface open = openInterface(call, self);
    if (open.refusal != kIOReturnSuccess) return call.returns(open.refusal);
    // All five outputs are required, and none is written unless the call succeeds.
    if (direction == nullptr || number == nullptr || transferType == nullptr || maxPacketSize == nullptr ||
        interval == nullptr) {
        return call.returns(kIOReturnBadArgument);
    }
    // Pipe 0 is the default control pipe, which USB gives no endpoint descriptor. Its values are
    // put together here, with the packet size taken from the device and not from the interface.
    if (pipeRef == 0) {
        *direction = kUSBAnyDirn;
        *number = 0;
        *transferType = kUSBControl;
        *maxPacketSize = open.device->description().controlMaxPacketSize;
        *interval = 0;
    } else {
        // Direction and type are passed on as the enumerators' own numbers, so renumbering
        // sim::Direction or sim::TransferType would change what callers read.
        const sim::Endpoint* endpoint = open.interface->endpoint(pipeRef);
        if (endpoint == nullptr) return call.returns(kIOReturnBadArgument);
        *direction = static_cast<UInt8>(endpoint->direction);
        *number = endpoint->number;
        *transferType = static_cast<UInt8>(endpoint->type);
        *maxPacketSize = endpoint->maxPacketSize;
        *interval = endpoint->interval;
    }
    if (call.recording()) call.result("0x0 direction=" + decimal(*direction) + " number=" + decimal(*number) +
                " transferType=" + decimal(*transferType) + " maxPacketSize=" + decimal(*maxPacketSize) +
                " interval=" + decimal(*interval));
    return kIOReturnSuccess;
}

IOReturn abortPipe(void* self, UInt8 pipeRef)
{
    PlatformCall call("AbortPipe");
    if (call.recording()) {
        call.argument("self", call.nameOf(self));
        call.argument("pipeRef", decimal(pipeRef));
    }
    if (auto code = call.fault()) return call.returns(*code);
    OpenInterface open = openInterface(call, self);
    if (open.refusal != kIOReturnSuccess) return call.returns(open.refusal);
    // Pipe 0 passes without a lookup. A valid pipe with no input queue, such as an OUT endpoint,
    // has nothing to abort and the call still succeeds.
    if (pipeRef != 0 && open.interface->endpoint(pipeRef) == nullptr) {
        return call.returns(kIOReturnBadArgument);
    }
    // No owner is given, so all outstanding reads on the pipe are aborted. Their callbacks are not
    // run here: abortReads posts the completions to the sources.
    if (InPipe* pipe = open.interface->inPipe(pipeRef)) abortReads(call.platform, *open.device, *pipe);
    return call.returns(kIOReturnSuccess);
}

IOReturn writePipe(void* self, UInt8 pipeRef, void* buffer, UInt32 size)
{
    PlatformCall call("WritePipe");
    if (call.recording()) {
        call.argument("self", call.nameOf(self));
        call.argument("pipeRef", decimal(pipeRef));
        call.argument("size", decimal(size));
        call.data(buffer, size);
    }
    if (auto code = call.fault()) return call.returns(*code);
    OpenInterface open = openInterface(call, self);
    if (open.refusal != kIOReturnSuccess) return call.returns(open.refusal);
    const sim::Endpoint* endpoint = open.interface->endpoint(pipeRef);
    // Accepts OUT endpoints of the interrupt and bulk types. IN pipes, control and isochronous
    // endpoints and unknown pipe numbers are all refused with the same code.
    const bool carriesOutput =
        endpoint != nullptr && endpoint->direction == sim::Direction::Out &&
        (endpoint->type == sim::TransferType::Interrupt || endpoint->type == sim::TransferType::Bulk);
    // A null buffer is allowed when size is 0, which sends an empty report.
    if (!carriesOutput || (buffer == nullptr && size > 0)) return call.returns(kIOReturnBadArgument);
    // May hold the calling thread. Any code but success ends the write before the device sees a
    // byte of it.
    if (IOReturn taken = waitUntilOutputTaken(call, open.device->id, *open.client); taken != kIOReturnSuccess) {
        return call.returns(taken);
    }

    sim::OutputReport report;
    // Bulk endpoints take this route as well; endpointNumber tells the device which endpoint was
    // written.
    report.route = sim::OutputReport::Route::InterruptOut;
    report.interfaceNumber = open.interface->description.number;
    report.endpointNumber = endpoint->number;
    const auto* first = static_cast<const std::uint8_t*>(buffer);
    // The bytes are copied, so the report does not depend on the caller's buffer after the call
    // returns.
    report.data.assign(first, first + size);
    const sim::Handshake handshake = open.device->behaviour().output(*open.device, report);
    // Runs what is due by now, including anything the output has just made due, before the write
    // returns.
    call.platform.runDueEvents();
    return call.returns(handshake == sim::Handshake::Stall ? kIOUSBPipeStalled : kIOReturnSuccess);
}

// Success means only that the read was queued. Its outcome and byte count arrive later through the
// callback, so the caller must keep the buffer alive until then.
IOReturn readPipeAsync(void* self, UInt8 pipeRef, void* buffer, UInt32 size, IOAsyncCallback1 callback,
                       void* refcon)
{
    PlatformCall call("ReadPipeAsync");
    if (call.recording()) {
        call.argument("self", call.nameOf(self));
        call.argument("pipeRef", decimal(pipeRef));
        call.argument("size", decimal(size));
        call.argument("buffer", pointer(buffer));
        call.argument("refcon", pointer(refcon));
    }
    if (auto code = call.fault()) return call.returns(*code);
    OpenInterface open = openInterface(call, self);
    if (open.refusal != kIOReturnSuccess) return call.returns(open.refusal);
    InPipe* pipe = open.interface->inPipe(pipeRef);
    if (pipe == nullptr || buffer == nullptr || size == 0 || callback == nullptr) {
        return call.returns(kIOReturnBadArgument);
    }
    // Completions are posted to the client's event source, so createInterfaceAsyncEventSource has
    // to be called before the first read.
    if (open.client->source == nullptr) return call.returns(kIOReturnNoResources);

    pipe->arm(
        {static_cast<std::uint8_t*>(buffer), size, 0, callback, refcon, open.client, open.client->source});
    // The read is armed first so that input already waiting in the buffer can go into it at once.
    open.device->pump(*pipe);
    // The device is asked for input only if a read is still outstanding and nothing is queued to
    // feed it. A read that pump has just satisfied does not trigger the request.
    if (pipe->busy() && pipe->buffer.empty()) {
        open.device->behaviour().inputWanted(*open.device, open.interface->description.number);
        call.platform.runDueEvents();
    }
    return call.returns(kIOReturnSuccess);
}

}  // namespace

// Filled by position, so the order must match the fields of IOUSBInterfaceStruct190; swapping two
// entries with the same signature would compile and call the wrong one. The leading null is the
// reserved slot that comes before the COM functions.
IOUSBInterfaceStruct190 g_InterfaceTable = {
    nullptr,
    comQueryInterface,
    comAddRef,
    comRelease,
    createInterfaceAsyncEventSource,
    usbInterfaceOpen,
    usbInterfaceClose,
    getDevice,
    getNumEndpoints,
    getPipeProperties,
    abortPipe,
    writePipe,
    readPipeAsync,
};

}  // namespace simplatform
