// The I/O Kit registry: entries for plugged-in devices, their interfaces and
// the HID devices of HID interfaces, iterators over matches, and the 32-bit
// handles through which the client names both. A handle belongs to one entry
// for as long as that entry exists and is never given to anything else
// afterwards; what it named is forgotten once no one holds it, and the handle
// alone still tells a stale use. Handles are made as Mach names port rights:
// an index and a generation, the index of a forgotten handle taken again
// first, so a later entry may have a lower handle than an earlier one. Every
// entry also has a 64-bit ID of its own, in the order entries are made,
// never reused.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CfTypes.h"
#include "simplatform/IOKitLib.h"
#include "simplatform/Simulation.h"

namespace simplatform {

enum class EntryClass { Device, Interface, HidDevice };

// The class each stack gives an entry: the current stack's IOUSBHostDevice,
// IOUSBHostInterface and IOUSBHostHIDDevice; the older stack's IOUSBDevice,
// IOUSBInterface and IOUSBHIDDriver.
const char* className(EntryClass entryClass, sim::UsbStack stack);
// Matching finds an entry under its class's name and, on the current stack,
// under the older stack's name too; a HID device also as IOHIDDevice.
bool matchesClassName(EntryClass entryClass, const std::string& name, sim::UsbStack stack);

// A registry property: a number or a string.
using Property = std::variant<std::int64_t, std::string>;
using Properties = std::map<std::string, Property>;

struct RegistryEntry {
    EntryClass entryClass = EntryClass::Interface;
    std::uint32_t device = 0;  // the simulated device
    std::uint8_t interfaceNumber = 0;
    io_object_t parent = IO_OBJECT_NULL;  // the provider in the service plane
    std::uint64_t id = 0;
    Properties properties;
    bool terminated = false;  // its device is gone
};

// A matching dictionary's wishes, kept by the iterator so that a reset can
// match again: each key with the value wanted; none when the value is of no
// kind a property has (nothing matches it then).
using Criteria = std::vector<std::pair<std::string, std::optional<Property>>>;
Criteria criteriaOf(const CfDictionary& matching);
// Every key other than IOProviderClass is a property with an equal value.
bool matchesProperties(const Properties& properties, const Criteria& criteria);

struct IteratorState {
    Criteria criteria;
    std::vector<io_object_t> entries;
    std::size_t next = 0;
    std::uint64_t generation = 0;  // of the registry when made or reset
};

struct Handle {
    enum class Kind { Entry, Iterator };
    Kind kind = Kind::Entry;
    std::uint64_t epoch = 0;
    int clientRefs = 0;
    int iteratorRefs = 0;  // iterators that still list this entry
    // Held by the platform itself: by the entry's children, by a HID device
    // object for its entry.
    int platformRefs = 0;
    RegistryEntry entry;
    IteratorState iterator;

    std::string describe() const;
};

class Registry {
public:
    static constexpr mach_port_t kMasterPort = 0xb03;

    // The entry gets its ID here.
    io_object_t add(RegistryEntry entry, std::uint64_t epoch);
    // The device is gone: the entry disappears once no one holds it.
    void terminate(io_object_t handle);
    void terminateAll();
    // After a reset: names are taken again lowest first, as in a new task,
    // except those still held from before.
    void resetNames();
    // Iterator over the entries that match, in registry order; it holds them.
    io_object_t iterate(const CfDictionary& matching, std::uint64_t epoch);
    // The next entry of the iterator with one new client reference; 0 at the
    // end, and once the registry changed since the iterator was made or reset.
    io_object_t next(io_object_t iterator);
    bool valid(const Handle& iterator) const;
    // Matches the iterator's criteria again, from the start.
    void reset(io_object_t iterator);
    // What the handle names; null once nothing holds it.
    Handle* find(io_object_t handle);
    // Whether the handle was ever given out.
    bool issued(io_object_t handle) const;
    void retainClient(io_object_t handle);
    // False, changing nothing, if the client has no reference to give back.
    bool releaseClient(io_object_t handle);
    void retainPlatform(io_object_t handle);
    void releasePlatform(io_object_t handle);
    // Every handle that names something still held, in handle order.
    const std::map<io_object_t, Handle>& handles() const { return m_Handles; }

    int masterPortRefs = 0;
    sim::UsbStack stack = sim::UsbStack::Current;

private:
    // A handle: (index + 1) in the top 20 bits, the generation in the next 8,
    // and 3 in the last 4.
    static constexpr io_object_t kHandleTag = 3;
    static constexpr std::uint32_t kLastGeneration = 0xFF;

    io_object_t newHandle(Handle::Kind kind, std::uint64_t epoch);
    bool matches(const RegistryEntry& entry, const Criteria& criteria) const;
    // Lists the matching entries in `state`, holding them.
    void collect(IteratorState& state);
    void releaseListed(IteratorState& state);
    // Forgets what the handle names once nothing holds it.
    void forgetIfUnused(io_object_t handle);

    std::map<io_object_t, Handle> m_Handles;
    // The entries not terminated yet, in registry order: what iteration walks,
    // rather than every handle ever issued.
    std::vector<io_object_t> m_LiveEntries;
    // Per index, its last generation; the indexes free to take again, the last freed first.
    std::vector<std::uint32_t> m_Generations;
    std::vector<std::uint32_t> m_FreeIndexes;
    std::uint64_t m_NextId = kFirstId;
    // Bumped by every entry added or terminated.
    std::uint64_t m_Generation = 0;

    static constexpr std::uint64_t kFirstId = 0x100000201;
};

}  // namespace simplatform
