// Plug-in creation, and the QueryInterface, AddRef and Release entries that
// every table shares.
#include "ComTables.h"
#include "Identifiers.h"

namespace simplatform {

namespace {

// The references counted for the table at `address`.
int& refsOf(UserClient& client, const void* address)
{
    // Any address other than the plug-in table's counts as the user client table's, so callers
    // pass only addresses that belong to this client.
    return address == client.plugInAddress() ? client.plugInRefs : client.userClientRefs;
}

// The live user client one of whose tables `self` is; null, with the misuse
// recorded, otherwise. A released client's address is a `staleUse` of it.
UserClient* anyClientAt(PlatformCall& call, void* self, const char* staleUse = "use of released ")
{
    auto* client = call.platform.objects.find<UserClient>(self);
    if (client != nullptr) return client;
    // The address space still knows addresses whose object is gone. A user client address with no
    // live object is therefore a released client; anything else, a live object of another type
    // included, is not a COM object.
    const std::optional<IssuedAddress> issued = call.platform.objects.issued(self);
    if (issued && issued->kind == AddressKind::UserClient) {
        call.misuse(staleUse + call.platform.objects.goneName(self));
    } else {
        call.misuse("not a COM object: " + pointer(self));
    }
    return nullptr;
}

std::optional<UserClient::Type> userClientType(const UuidBytes& pluginType)
{
    if (pluginType == kInterfaceUserClientTypeId) return UserClient::Type::Interface;
    if (pluginType == kDeviceUserClientTypeId) return UserClient::Type::Device;
    return std::nullopt;
}

}  // namespace

// One table serves all user clients; the three entries find their client from `self`, under the
// platform's lock.
IOCFPlugInInterface g_PlugInTable = {nullptr, comQueryInterface, comAddRef, comRelease, 1, 0};

// Hands out the address of one of the client's tables and counts the new reference twice: on that
// table and on the object as a whole. Both counts must move together, because comRelease checks
// the first and the object's life hangs on the second.
HRESULT comQueryInterface(void* self, REFIID iid, LPVOID* ppv)
{
    PlatformCall call("QueryInterface");
    const UuidBytes wanted = toArray(iid);
    if (call.recording()) {
        call.argument("self", call.nameOf(self));
        call.argument("iid", describe(wanted));
    }
    if (auto code = call.fault()) {
        if (ppv != nullptr) *ppv = nullptr;
        return call.returns(*code);
    }
    // Looked up before ppv is checked, so a stale `self` is reported even when the call fails with
    // E_POINTER.
    UserClient* client = anyClientAt(call, self);
    if (ppv == nullptr) return call.returns(E_POINTER);
    *ppv = nullptr;
    if (client == nullptr) return call.returns(E_NOINTERFACE);

    void* target = nullptr;
    // IUnknown gives the plug-in address whichever table was asked, which keeps COM's identity
    // rule: equal IUnknown pointers mean the same object.
    if (wanted == kIUnknownId || wanted == kPlugInInterfaceId) {
        target = client->plugInAddress();
    } else if ((client->type == UserClient::Type::Interface && wanted == kInterfaceInterface190Id) ||
               (client->type == UserClient::Type::Device &&
                (wanted == kDeviceInterfaceId || wanted == kDeviceInterface182Id))) {
        target = client->userClientAddress();
    }
    if (target == nullptr) return call.returns(E_NOINTERFACE);
    // Counted on the table handed out, not on the one asked. Asking the plug-in table for the
    // device interface takes userClientRefs from 0 to 1 and clientRefs from 1 to 2, and leaves
    // plugInRefs alone.
    ++refsOf(*client, target);
    call.platform.objects.retainClient(*client);
    *ppv = target;
    if (call.recording()) call.result(call.nameOf(target));
    return S_OK;
}

ULONG comAddRef(void* self)
{
    PlatformCall call("AddRef");
    if (call.recording()) call.argument("self", call.nameOf(self));
    UserClient* client = anyClientAt(call, self);
    if (client == nullptr) return 0;
    ++refsOf(*client, self);
    call.platform.objects.retainClient(*client);
    // The total over both tables, not the count of the table called.
    return static_cast<ULONG>(client->clientRefs);
}

ULONG comRelease(void* self)
{
    PlatformCall call("Release");
    if (call.recording()) call.argument("self", call.nameOf(self));
    UserClient* client = anyClientAt(call, self, "over-release of ");
    if (client == nullptr) return 0;
    int& refs = refsOf(*client, self);
    // The client can be alive through its other table only. With plugInRefs 0 and userClientRefs
    // 1, a release through the plug-in table is reported and changes nothing, so it cannot take
    // the other table's reference.
    if (refs == 0) {
        call.misuse("over-release of " + call.nameOf(self));
        return static_cast<ULONG>(client->clientRefs);
    }
    // `refs` refers into the client, so it is lowered, and the return value worked out, before
    // releaseClient can free that memory.
    --refs;
    // The last release frees the client.
    const ULONG left = static_cast<ULONG>(client->clientRefs - 1);
    call.platform.objects.releaseClient(*client);
    return left;
}

// Stricter than anyClientAt: `self` must be the user client table's address and the client of the
// given type. The plug-in table's address of the right client is refused too, with the misuse
// recorded.
UserClient* clientAt(PlatformCall& call, void* self, UserClient::Type type)
{
    UserClient* client = anyClientAt(call, self);
    if (client == nullptr) return nullptr;
    if (client->type != type || self != client->userClientAddress()) {
        call.misuse(call.nameOf(self) + " used through the wrong table");
        return nullptr;
    }
    return client;
}

}  // namespace simplatform

using namespace simplatform;

// Checks run from the injected fault through the arguments, handle and UUIDs to the entry itself,
// and a client is created only once all have passed. Wrong handles and UUIDs are recorded as
// misuse; an unsupported type or a terminated entry only returns its code.
extern "C" kern_return_t IOCreatePlugInInterfaceForService(io_service_t service, CFUUIDRef pluginType,
                                                           CFUUIDRef interfaceType,
                                                           IOCFPlugInInterface*** theInterface,
                                                           SInt32* theScore)
{
    PlatformCall call("IOCreatePlugInInterfaceForService");
    Platform& platform = call.platform;
    auto* pluginUuid = platform.objects.find<CfUuid>(pluginType);
    auto* interfaceUuid = platform.objects.find<CfUuid>(interfaceType);
    if (call.recording()) {
        call.argument("service", hex(service));
        call.argument("pluginType", pluginUuid ? describe(toArray(pluginUuid->bytes)) : pointer(pluginType));
        call.argument("interfaceType",
                      interfaceUuid ? describe(toArray(interfaceUuid->bytes)) : pointer(interfaceType));
    }
    if (auto code = call.fault()) return call.returns(*code);
    if (theInterface == nullptr || theScore == nullptr || service == IO_OBJECT_NULL) {
        return call.returns(kIOReturnBadArgument);
    }
    // A handle no longer found but once issued was released; one never issued falls through to the
    // next check.
    Handle* handle = platform.registry.find(service);
    if (handle == nullptr && platform.registry.issued(service)) {
        call.misuse("use of released handle " + hex(service));
        return call.returns(kIOReturnBadArgument);
    }
    if (handle == nullptr || handle->kind != Handle::Kind::Entry) {
        call.misuse("not a registry entry: " + hex(service));
        return call.returns(kIOReturnBadArgument);
    }
    // A handle can still be in the registry with no client reference left; to the client it is
    // released all the same.
    if (handle->clientRefs == 0) {
        call.misuse("use of released handle " + hex(service) + " (" + handle->describe() + ")");
        return call.returns(kIOReturnBadArgument);
    }
    if (pluginUuid == nullptr || interfaceUuid == nullptr) {
        call.misuse("the plug-in type and interface type must be CFUUIDs");
        return call.returns(kIOReturnBadArgument);
    }
    const std::optional<UserClient::Type> type = userClientType(toArray(pluginUuid->bytes));
    // An unknown plug-in type also lands on Interface here, which does no harm because the next
    // line tests `type` first.
    const EntryClass wanted = type == UserClient::Type::Device ? EntryClass::Device : EntryClass::Interface;
    if (!type || toArray(interfaceUuid->bytes) != kPlugInInterfaceId || handle->entry.entryClass != wanted) {
        return call.returns(kIOReturnUnsupported);
    }
    if (handle->entry.terminated) return call.returns(kIOReturnNoDevice);

    UserClient& client =
        createUserClient(platform, *type, service, handle->entry.device, handle->entry.interfaceNumber);
    *theInterface = static_cast<IOCFPlugInInterface**>(client.plugInAddress());
    *theScore = 0;
    // Written as text instead of through returns(), so that the record shows the new interface's
    // name beside the success code.
    if (call.recording()) call.result("0x0 " + call.nameOf(client.plugInAddress()));
    return kIOReturnSuccess;
}
