// A USB user client: the object behind one IOCreatePlugInInterfaceForService,
// reached by the client through two COM-style tables (the plug-in, and the
// interface or device interface it gives out), words of the object's slot of
// client addresses. The tables share one object, but references are counted
// per table, so that a release through the wrong table is caught.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Objects.h"
#include "RunLoop.h"
#include "simplatform/IOUSBLib.h"
#include "simplatform/Simulation.h"

namespace simplatform {

class Platform;
class SimDevice;
struct DeviceInterface;

class UserClient final : public Object {
public:
    enum class Type { Interface, Device };

    static constexpr AddressKind kAddressKind = AddressKind::UserClient;

    UserClient(Type type, io_object_t entry, sim::DeviceId device, std::uint8_t interfaceNumber);
    const char* typeName() const override;
    std::string describe() const override;

    // What the client holds: the address of one of the tables of its slot,
    // the plug-in's or the interface's (or device interface's).
    void* plugInAddress() const { return address(); }
    void* userClientAddress() const;
    const char* userClientKind() const;

    const Type type;
    const io_object_t entry;
    const sim::DeviceId device;
    const std::uint8_t interfaceNumber;  // for an interface client
    int plugInRefs = 1;
    int userClientRefs = 0;
    bool open = false;
    RunLoopSource* source = nullptr;  // made by CreateInterfaceAsyncEventSource
    // A device client's configuration descriptor, once asked for.
    std::vector<std::uint8_t> configurationDescriptor;

    // The device while it is plugged in; null once it is gone.
    SimDevice* pluggedDevice(Platform& platform) const;
    DeviceInterface* pluggedInterface(Platform& platform) const;

private:
    // Last reference: closes, drops outstanding reads without completion,
    // invalidates the source.
    void destroy(ObjectTable& objects) override;
};

// A new client with one plug-in reference, its addresses registered.
UserClient& createUserClient(Platform& platform, UserClient::Type type, io_object_t entry,
                             sim::DeviceId device, std::uint8_t interfaceNumber);

}  // namespace simplatform
