/*
 * Ties a client's tables to a simulated device and cleans up after the last reference. The object
 * keeps the device's id rather than a pointer and looks it up on the bus at each use, so an
 * unplugged device shows as null. Destruction clears what the client left on the device: its open
 * marks and outstanding reads.
 */
#include "UserClient.h"

#include "Format.h"
#include "Platform.h"

namespace simplatform {

UserClient::UserClient(Type type, io_object_t entry, sim::DeviceId device, std::uint8_t interfaceNumber)
    : type(type),
      entry(entry),
      device(device),
      interfaceNumber(interfaceNumber)
{
}

const char* UserClient::typeName() const
{
    return type == Type::Interface ? "IOUSBInterfaceUserClient" : "IOUSBDeviceUserClient";
}

std::string UserClient::describe() const
{
    std::string text = name() + " (";
    if (type == Type::Interface) text += "interface " + std::to_string(interfaceNumber) + " of ";
    return text + "device " + std::to_string(device) + ", service " + hex(entry) + ")";
}

void* UserClient::userClientAddress() const
{
    // The interface table is the slot's second word, the device table its third.
    return static_cast<void**>(address()) + (type == Type::Interface ? 1 : 2);
}

// The index must agree with the word chosen in userClientAddress.
const char* UserClient::userClientKind() const
{
    return kindName(kAddressKind, type == Type::Interface ? 1 : 2);
}

SimDevice* UserClient::pluggedDevice(Platform& platform) const
{
    return platform.bus.find(device);
}

DeviceInterface* UserClient::pluggedInterface(Platform& platform) const
{
    SimDevice* found = pluggedDevice(platform);
    return found == nullptr ? nullptr : found->interface(interfaceNumber);
}

void UserClient::destroy(ObjectTable&)
{
    Platform& platform = Platform::instance();
    // Only reported: the release goes on and closes the client.
    if (open) platform.misuse.push_back(describe() + " released while still open");
    open = false;
    if (SimDevice* owner = platform.bus.find(device)) {
        // Another client may hold the device open by now, so the mark is cleared only if it is
        // this one's.
        if (type == Type::Device && owner->openBy == this) owner->openBy = nullptr;
        if (DeviceInterface* interface = owner->interface(interfaceNumber);
            type == Type::Interface && interface != nullptr) {
            if (interface->openBy == this) interface->openBy = nullptr;
            // Done whether or not this client holds the interface open.
            for (InPipe& pipe : interface->inPipes) pipe.cancel(this);
        }
    }
    // Outside the device check, because the source has to go even when the device is already
    // unplugged.
    platform.dropSource(source);
}

UserClient& createUserClient(Platform& platform, UserClient::Type type, io_object_t entry,
                             sim::DeviceId device, std::uint8_t interfaceNumber)
{
    return *platform.objects.create<UserClient>(platform.epoch, type, entry, device, interfaceNumber);
}

}  // namespace simplatform
