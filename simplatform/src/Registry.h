// The I/O Kit registry: entries for plugged-in devices and their interfaces,
// iterators over matches, and the 32-bit handles through which the client
// names both. A handle belongs to one entry for as long as that entry exists
// and is never given to anything else afterwards; what it named is forgotten
// once no one holds it, and the handle alone still tells a stale use.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "CfTypes.h"
#include "simplatform/IOKitLib.h"

namespace simplatform {

enum class EntryClass { Device, Interface };

// "IOUSBDevice" or "IOUSBInterface", the names of the record and reports.
const char* className(EntryClass entryClass);
// Matching finds an entry under its class's older name and under the name of
// the current USB stack's class ("IOUSBHostDevice", "IOUSBHostInterface").
bool matchesClassName(EntryClass entryClass, const std::string& name);

// A registry property: a number or a string.
using Property = std::variant<std::int64_t, std::string>;

struct RegistryEntry {
    EntryClass entryClass = EntryClass::Interface;
    std::uint32_t device = 0;  // the simulated device
    std::uint8_t interfaceNumber = 0;
    std::map<std::string, Property> properties;
    bool terminated = false;  // its device is gone
};

struct IteratorState {
    std::vector<io_object_t> entries;
    std::size_t next = 0;
};

struct Handle {
    enum class Kind { Entry, Iterator };
    Kind kind = Kind::Entry;
    std::uint64_t epoch = 0;
    int clientRefs = 0;
    int iteratorRefs = 0;  // iterators that still list this entry
    RegistryEntry entry;
    IteratorState iterator;

    std::string describe() const;
};

class Registry {
public:
    static constexpr mach_port_t kMasterPort = 0xb03;

    io_object_t add(const RegistryEntry& entry, std::uint64_t epoch);
    // The device is gone: the entry disappears once no one holds it.
    void terminate(io_object_t handle);
    void terminateAll();
    // Iterator over the entries that match, in registry order; it holds them.
    io_object_t iterate(const CfDictionary& matching, std::uint64_t epoch);
    // The next entry of the iterator with one new client reference; 0 at the end.
    io_object_t next(io_object_t iterator);
    // What the handle names; null once nothing holds it.
    Handle* find(io_object_t handle);
    // Whether the handle was ever given out.
    bool issued(io_object_t handle) const;
    void retainClient(io_object_t handle);
    // False, changing nothing, if the client has no reference to give back.
    bool releaseClient(io_object_t handle);
    // Every handle that names something still held, in handle order.
    const std::map<io_object_t, Handle>& handles() const { return m_Handles; }

    int masterPortRefs = 0;

private:
    static constexpr io_object_t kFirstHandle = 0x1003;
    static constexpr io_object_t kHandleStep = 0x10;

    io_object_t newHandle(Handle::Kind kind, std::uint64_t epoch);
    bool matches(const RegistryEntry& entry, const CfDictionary& matching) const;
    // Forgets what the handle names once neither the client nor an iterator holds it.
    void forgetIfUnused(io_object_t handle);

    std::map<io_object_t, Handle> m_Handles;
    // The entries not terminated yet, in registry order: what iteration walks,
    // rather than every handle ever issued.
    std::vector<io_object_t> m_LiveEntries;
    io_object_t m_NextHandle = kFirstHandle;
};

}  // namespace simplatform
