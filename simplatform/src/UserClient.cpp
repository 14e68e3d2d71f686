#include "UserClient.h"

#include "ComTables.h"
#include "Format.h"
#include "Platform.h"

namespace simplatform {

UserClient::UserClient(Type type, io_object_t entry, sim::DeviceId device, std::uint8_t interfaceNumber)
    : plugInTable(&g_PlugInTable),
      interfaceTable(type == Type::Interface ? &g_InterfaceTable : nullptr),
      deviceTable(type == Type::Device ? &g_DeviceTable : nullptr),
      type(type),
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

void* UserClient::userClientAddress()
{
    return type == Type::Interface ? static_cast<void*>(&interfaceTable) : static_cast<void*>(&deviceTable);
}

const char* UserClient::userClientKind() const
{
    return type == Type::Interface ? "IOUSBInterfaceInterface" : "IOUSBDeviceInterface";
}

SimDevice* UserClient::pluggedDevice(Platform& platform) const
{
    SimDevice* found = platform.bus.find(device);
    return found != nullptr && found->plugged ? found : nullptr;
}

DeviceInterface* UserClient::pluggedInterface(Platform& platform) const
{
    SimDevice* found = pluggedDevice(platform);
    return found == nullptr ? nullptr : found->interface(interfaceNumber);
}

void UserClient::destroy(ObjectTable& objects)
{
    Platform& platform = Platform::instance();
    if (open) platform.misuse.push_back(describe() + " released while still open");
    open = false;
    if (SimDevice* owner = platform.bus.find(device)) {
        if (type == Type::Device && owner->openBy == this) owner->openBy = nullptr;
        if (DeviceInterface* interface = owner->interface(interfaceNumber);
            type == Type::Interface && interface != nullptr) {
            if (interface->openBy == this) interface->openBy = nullptr;
            for (InPipe& pipe : interface->inPipes) pipe.cancel(this);
        }
    }
    if (source != nullptr) {
        source->valid = false;
        source->pending.clear();
        for (RunLoop* loop : platform.runLoops) loop->removeEverywhere(*source);
        objects.releaseInternal(*source);
    }
}

UserClient& createUserClient(Platform& platform, UserClient::Type type, io_object_t entry,
                             sim::DeviceId device, std::uint8_t interfaceNumber)
{
    UserClient* client =
        platform.objects.create<UserClient>(platform.epoch, type, entry, device, interfaceNumber);
    platform.objects.registerAddress(client->plugInAddress(), client);
    platform.objects.registerAddress(client->userClientAddress(), client);
    return *client;
}

}  // namespace simplatform
