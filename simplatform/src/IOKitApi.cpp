// The I/O Kit registry calls and the Mach ports they use.
#include "PlatformCall.h"
#include "simplatform/IOKitLib.h"

using namespace simplatform;

namespace {

// Gives back one client reference to a registry handle; the result code.
kern_return_t releaseHandle(PlatformCall& call, io_object_t object)
{
    // Releasing IO_OBJECT_NULL succeeds and reports no misuse, so a caller may release a handle it
    // never obtained.
    if (object == IO_OBJECT_NULL) return KERN_SUCCESS;
    Handle* handle = call.platform.registry.find(object);
    if (handle == nullptr) {
        // Both cases return the same code. The message tells a handle that has since gone from a
        // number the registry did not hand out.
        call.misuse(call.platform.registry.issued(object) ? "over-release of " + hex(object) + " (gone)"
                                                           : "not a registry handle: " + hex(object));
        return KERN_INVALID_NAME;
    }
    // A handle can still be found after its last client reference is gone, so finding it does not
    // prove that the caller holds it. The refusal here catches that second release.
    if (!call.platform.registry.releaseClient(object)) {
        call.misuse("over-release of " + hex(object) + " (" + handle->describe() + ")");
        return KERN_INVALID_NAME;
    }
    return KERN_SUCCESS;
}

// IOMainPort, by either of its names: one more reference to the main port.
kern_return_t mainPortOf(PlatformCall& call, mach_port_t bootstrapPort, mach_port_t* mainPort)
{
    if (call.recording()) call.argument("bootstrapPort", hex(bootstrapPort));
    // An injected fault is answered before the arguments are looked at and before the count moves,
    // so a call failed this way leaves no reference to give back.
    if (auto code = call.fault()) return call.returns(*code);
    // Either the global bootstrap_port or MACH_PORT_NULL is accepted. A null mainPort is refused
    // here because the pointer is written through below.
    if ((bootstrapPort != bootstrap_port && bootstrapPort != MACH_PORT_NULL) || mainPort == nullptr) {
        return call.returns(KERN_INVALID_ARGUMENT);
    }
    // Every caller receives the same port name, so this count is the sole trace of how many
    // references are out. Two successful calls need two mach_port_deallocate calls, which count it
    // down again.
    ++call.platform.registry.masterPortRefs;
    *mainPort = Registry::kMasterPort;
    if (call.recording()) call.result("0x0 " + hex(Registry::kMasterPort));
    return KERN_SUCCESS;
}

}  // namespace

extern "C" {

// Callers reach these two through the names in the Mach headers; mach_task_self() expands to the
// second. mainPortOf compares against the first and mach_port_deallocate against the second, so
// changing either at run time changes which calls are accepted.
mach_port_t bootstrap_port = 0x707;
mach_port_t mach_task_self_ = 0x203;

kern_return_t IOMainPort(mach_port_t bootstrapPort, mach_port_t* mainPort)
{
    PlatformCall call("IOMainPort");
    return mainPortOf(call, bootstrapPort, mainPort);
}

kern_return_t IOMasterPort(mach_port_t bootstrapPort, mach_port_t* masterPort)
{
    PlatformCall call("IOMasterPort");
    return mainPortOf(call, bootstrapPort, masterPort);
}

// Serves two kinds of name: the master port, which has a plain count, and anything else, which
// goes to releaseHandle just as in IOObjectRelease. A registry handle can therefore be given back
// through either call.
kern_return_t mach_port_deallocate(ipc_space_t task, mach_port_t name)
{
    PlatformCall call("mach_port_deallocate");
    if (call.recording()) {
        call.argument("task", hex(task));
        call.argument("name", hex(name));
    }
    if (auto code = call.fault()) return call.returns(*code);
    if (task != mach_task_self_) {
        call.misuse("not the task's own port: " + hex(task));
        return call.returns(KERN_INVALID_ARGUMENT);
    }
    if (name != Registry::kMasterPort) return call.returns(releaseHandle(call, name));
    int& refs = call.platform.registry.masterPortRefs;
    // Testing before the decrement keeps the count from going below zero.
    // IOServiceGetMatchingServices relies on zero meaning that no reference is left.
    if (refs == 0) {
        call.misuse("over-deallocation of the master port");
        return call.returns(KERN_INVALID_NAME);
    }
    --refs;
    return call.returns(KERN_SUCCESS);
}

// Builds a dictionary with the single entry IOProviderClass = name. IOServiceGetMatchingServices
// takes one client reference from the dictionary it is given, so a caller that passes this one on
// must not release it as well.
CFMutableDictionaryRef IOServiceMatching(const char* name)
{
    PlatformCall call("IOServiceMatching");
    if (call.recording()) call.argument("name", name == nullptr ? "NULL" : name);
    // The return type has no room for a result code, so an injected fault shows up as a null
    // dictionary, the same as a null name.
    if (call.fault() || name == nullptr) return nullptr;
    Platform& platform = call.platform;
    CfDictionary* matching = platform.objects.create<CfDictionary>(platform.epoch);
    matching->set(platform.objects, platform.constants.string(platform.objects, "IOProviderClass"),
                  platform.constants.string(platform.objects, name));
    if (call.recording()) call.result(matching->name());
    return static_cast<CFMutableDictionaryRef>(matching->address());
}

kern_return_t IOServiceGetMatchingServices(mach_port_t masterPort, CFDictionaryRef matching,
                                           io_iterator_t* existing)
{
    PlatformCall call("IOServiceGetMatchingServices");
    Platform& platform = call.platform;
    auto* dictionary = platform.objects.find<CfDictionary>(matching);
    if (call.recording()) {
        call.argument("masterPort", hex(masterPort));
        // The text is made now, while the dictionary is known to be alive; consume may drop its
        // last reference.
        call.argument("matching",
                      dictionary != nullptr ? dictionary->name() + describe(*dictionary) : pointer(matching));
    }
    // This only reports. The refusal comes with the other argument checks further down, so an
    // injected fault still decides the result code first.
    if (dictionary == nullptr) {
        call.misuse("the matching dictionary is not a live dictionary: " + call.nameOf(matching));
        dictionary = nullptr;
    }
    // The dictionary is consumed whatever the outcome.
    auto consume = [&] {
        // Must run once on each way out: a second run would take a reference that belongs to
        // someone else. It does nothing when no live dictionary was found.
        if (dictionary != nullptr && !platform.objects.releaseClient(*dictionary)) {
            call.misuse("no reference left to consume on " + dictionary->name());
        }
    };
    if (auto code = call.fault()) {
        consume();
        return call.returns(*code);
    }
    // The misuse is reported but the call carries on, because the port's value is still the right
    // one. MACH_PORT_NULL needs no reference and is not reported.
    if (masterPort == Registry::kMasterPort && platform.registry.masterPortRefs == 0) {
        call.misuse("use of the master port after its deallocation");
    }
    if ((masterPort != Registry::kMasterPort && masterPort != MACH_PORT_NULL) || dictionary == nullptr ||
        existing == nullptr) {
        consume();
        return call.returns(kIOReturnBadArgument);
    }
    // The search reads the dictionary, so the reference is consumed after it and not before.
    const io_iterator_t iterator = platform.registry.iterate(*dictionary, platform.epoch);
    consume();
    *existing = iterator;
    if (call.recording()) call.result(
        "0x0 " + hex(iterator) + " (" +
        decimal(static_cast<std::int64_t>(platform.registry.find(iterator)->iterator.entries.size())) +
        " entries)");
    return KERN_SUCCESS;
}

// IO_OBJECT_NULL is the answer both at the end of the entries and on every failure. Only the
// recorded misuse tells a bad iterator from an exhausted one.
io_object_t IOIteratorNext(io_iterator_t iterator)
{
    PlatformCall call("IOIteratorNext");
    if (call.recording()) call.argument("iterator", hex(iterator));
    if (call.fault()) return call.returns(IO_OBJECT_NULL);
    Handle* handle = call.platform.registry.find(iterator);
    // Tested before the kind check, so that an iterator already gone is reported as released and
    // not as something that was never an iterator.
    if (handle == nullptr && call.platform.registry.issued(iterator)) {
        call.misuse("use of released handle " + hex(iterator));
        return call.returns(IO_OBJECT_NULL);
    }
    if (handle == nullptr || handle->kind != Handle::Kind::Iterator) {
        call.misuse("not an iterator: " + hex(iterator));
        return call.returns(IO_OBJECT_NULL);
    }
    // The iterator is still in the registry but the client has given back its last reference, so
    // the call is refused although the entries could be read.
    if (handle->clientRefs == 0) {
        call.misuse("use of released iterator " + hex(iterator));
        return call.returns(IO_OBJECT_NULL);
    }
    const io_object_t next = call.platform.registry.next(iterator);
    if (call.recording()) call.result(hex(next));
    return next;
}

kern_return_t IOObjectRelease(io_object_t object)
{
    PlatformCall call("IOObjectRelease");
    if (call.recording()) call.argument("object", hex(object));
    if (auto code = call.fault()) return call.returns(*code);
    return call.returns(releaseHandle(call, object));
}

}  // extern "C"

namespace {

// The registry entry a search looks at after `handle`'s own: an interface's
// device; null for a device, or once the device is gone from the bus.
Handle* parentOf(Platform& platform, const Handle& handle)
{
    if (handle.entry.entryClass != EntryClass::Interface) return nullptr;
    SimDevice* device = platform.bus.find(handle.entry.device);
    return device == nullptr ? nullptr : platform.registry.find(device->handle);
}

}  // namespace

extern "C" {

// Looks for the key on the entry itself and, when the options ask for it, on the parent. The value
// found is returned as a newly created object, so two searches for one key give two separate
// objects.
CFTypeRef IORegistryEntrySearchCFProperty(io_registry_entry_t entry, const io_name_t plane, CFStringRef key,
                                          CFAllocatorRef allocator, IOOptionBits options)
{
    PlatformCall call("IORegistryEntrySearchCFProperty");
    Platform& platform = call.platform;
    auto* keyString = platform.objects.find<CfString>(key);
    if (call.recording()) {
        call.argument("entry", hex(entry));
        call.argument("plane", plane == nullptr ? "NULL" : plane);
        call.argument("key", call.nameOf(key));
        call.argument("options", hex(options));
    }
    if (call.fault()) return nullptr;
    Handle* handle = platform.registry.find(entry);
    // The handle must exist, be an entry and not an iterator, and still be held by the client.
    if (handle == nullptr || handle->kind != Handle::Kind::Entry || handle->clientRefs == 0) {
        call.misuse("not a held registry entry: " + hex(entry));
        return nullptr;
    }
    if (keyString == nullptr) {
        call.misuse("the key is not a string: " + call.nameOf(key));
        return nullptr;
    }
    // A foreign plane or allocator is reported without stopping the search, which uses neither of
    // them.
    if (plane == nullptr || std::string(plane) != kIOServicePlane) call.misuse("a plane other than IOService");
    if (allocator != kCFAllocatorDefault) call.misuse("unknown allocator " + pointer(allocator));
    // Both bits are needed to climb. With kIORegistryIterateParents alone the comparison fails and
    // just the entry itself is searched.
    const bool searchesParents =
        (options & (kIORegistryIterateRecursively | kIORegistryIterateParents)) ==
        (kIORegistryIterateRecursively | kIORegistryIterateParents);
    // The entry's own properties are looked at first, so an interface's value hides a value its
    // device has under the same key.
    for (Handle* searched = handle; searched != nullptr;
         searched = searchesParents ? parentOf(platform, *searched) : nullptr) {
        const auto property = searched->entry.properties.find(keyString->value);
        if (property == searched->entry.properties.end()) continue;
        Object* value = nullptr;
        // A property holds either a 64-bit integer or a string. A further alternative in the
        // variant would need its own branch, as std::get would throw on it.
        if (const auto* number = std::get_if<std::int64_t>(&property->second)) {
            value = platform.objects.create<CfNumber>(platform.epoch, *number, kCFNumberSInt64Type);
        } else {
            value = platform.objects.create<CfString>(platform.epoch, std::get<std::string>(property->second),
                                                      CfString::Lifetime::Counted);
        }
        if (call.recording()) call.result(value->name() + " " + describe(*value));
        return value->address();
    }
    return nullptr;
}

}  // extern "C"
