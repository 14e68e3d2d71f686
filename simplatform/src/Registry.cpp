#include "Registry.h"

#include <algorithm>
#include <cstdio>

namespace simplatform {

const char* className(EntryClass entryClass, sim::UsbStack stack)
{
    const bool current = stack == sim::UsbStack::Current;
    switch (entryClass) {
    case EntryClass::Device: return current ? "IOUSBHostDevice" : "IOUSBDevice";
    case EntryClass::Interface: return current ? "IOUSBHostInterface" : "IOUSBInterface";
    case EntryClass::HidDevice: return current ? "IOUSBHostHIDDevice" : "IOUSBHIDDriver";
    }
    return "?";
}

bool matchesClassName(EntryClass entryClass, const std::string& name, sim::UsbStack stack)
{
    if (name == className(entryClass, stack)) return true;
    if (entryClass == EntryClass::HidDevice) return name == "IOHIDDevice";
    // The current stack's registry still matches the older names.
    return stack == sim::UsbStack::Current && name == className(entryClass, sim::UsbStack::Legacy);
}

std::string Handle::describe() const
{
    char text[96];
    if (kind == Kind::Iterator) {
        std::snprintf(text, sizeof text, "IOIterator (%zu entries)", iterator.entries.size());
    } else if (entry.entryClass == EntryClass::Device) {
        std::snprintf(text, sizeof text, "IOUSBDevice of device %u", entry.device);
    } else if (entry.entryClass == EntryClass::HidDevice) {
        std::snprintf(text, sizeof text, "IOHIDDevice of interface %u of device %u",
                      unsigned{entry.interfaceNumber}, entry.device);
    } else {
        std::snprintf(text, sizeof text, "IOUSBInterface %u of device %u", unsigned{entry.interfaceNumber},
                      entry.device);
    }
    return text;
}

io_object_t Registry::newHandle(Handle::Kind kind, std::uint64_t epoch)
{
    std::uint32_t index = 0;
    if (m_FreeIndexes.empty()) {
        index = static_cast<std::uint32_t>(m_Generations.size());
        m_Generations.push_back(0);
    } else {
        index = m_FreeIndexes.back();
        m_FreeIndexes.pop_back();
    }
    const std::uint32_t generation = ++m_Generations[index];
    const io_object_t handle = (index + 1) << 12 | generation << 4 | kHandleTag;
    Handle& added = m_Handles[handle];
    added.kind = kind;
    added.epoch = epoch;
    return handle;
}

io_object_t Registry::add(RegistryEntry entry, std::uint64_t epoch)
{
    const io_object_t handle = newHandle(Handle::Kind::Entry, epoch);
    entry.id = m_NextId++;
    if (entry.parent != IO_OBJECT_NULL) retainPlatform(entry.parent);
    m_Handles[handle].entry = std::move(entry);
    m_LiveEntries.push_back(handle);
    ++m_Generation;
    return handle;
}

void Registry::terminate(io_object_t handle)
{
    Handle* found = find(handle);
    if (found == nullptr || found->kind != Handle::Kind::Entry || found->entry.terminated) return;
    found->entry.terminated = true;
    m_LiveEntries.erase(std::remove(m_LiveEntries.begin(), m_LiveEntries.end(), handle),
                        m_LiveEntries.end());
    ++m_Generation;
    forgetIfUnused(handle);
}

void Registry::terminateAll()
{
    const std::vector<io_object_t> live = m_LiveEntries;
    for (io_object_t handle : live) terminate(handle);
}

void Registry::collect(IteratorState& state)
{
    state.entries.clear();
    state.next = 0;
    state.generation = m_Generation;
    for (io_object_t handle : m_LiveEntries) {
        Handle& candidate = m_Handles.at(handle);
        if (!matches(candidate.entry, state.criteria)) continue;
        ++candidate.iteratorRefs;
        state.entries.push_back(handle);
    }
}

void Registry::releaseListed(IteratorState& state)
{
    const std::vector<io_object_t> listed = std::move(state.entries);
    state.entries.clear();
    for (io_object_t entry : listed) {
        --find(entry)->iteratorRefs;
        forgetIfUnused(entry);
    }
}

void Registry::resetNames()
{
    std::vector<bool> inUse(m_Generations.size(), false);
    for (const auto& [handle, named] : m_Handles) inUse[(handle >> 12) - 1] = true;
    m_FreeIndexes.clear();
    for (std::uint32_t index = static_cast<std::uint32_t>(m_Generations.size()); index-- > 0;) {
        if (!inUse[index] && m_Generations[index] < kLastGeneration) m_FreeIndexes.push_back(index);
    }
}

io_object_t Registry::iterate(const CfDictionary& matching, std::uint64_t epoch)
{
    IteratorState state;
    state.criteria = criteriaOf(matching);
    collect(state);
    const io_object_t iterator = newHandle(Handle::Kind::Iterator, epoch);
    Handle& added = m_Handles[iterator];
    added.clientRefs = 1;
    added.iterator = std::move(state);
    return iterator;
}

io_object_t Registry::next(io_object_t iterator)
{
    Handle* found = find(iterator);
    if (found == nullptr || found->kind != Handle::Kind::Iterator || !valid(*found)) return IO_OBJECT_NULL;
    IteratorState& state = found->iterator;
    if (state.next == state.entries.size()) return IO_OBJECT_NULL;
    const io_object_t entry = state.entries[state.next++];
    retainClient(entry);
    return entry;
}

bool Registry::valid(const Handle& iterator) const
{
    return iterator.iterator.generation == m_Generation;
}

void Registry::reset(io_object_t iterator)
{
    Handle* found = find(iterator);
    if (found == nullptr || found->kind != Handle::Kind::Iterator) return;
    // Collected before the old list goes, so that no entry listed in both is forgotten between.
    IteratorState fresh;
    fresh.criteria = found->iterator.criteria;
    collect(fresh);
    releaseListed(found->iterator);
    found->iterator = std::move(fresh);
}

Handle* Registry::find(io_object_t handle)
{
    auto found = m_Handles.find(handle);
    return found == m_Handles.end() ? nullptr : &found->second;
}

bool Registry::issued(io_object_t handle) const
{
    const std::uint32_t index = (handle >> 12) - 1;
    const std::uint32_t generation = handle >> 4 & 0xFF;
    return (handle & 0xF) == kHandleTag && handle >> 12 != 0 && index < m_Generations.size() && generation != 0 &&
           generation <= m_Generations[index];
}

void Registry::retainClient(io_object_t handle)
{
    if (Handle* found = find(handle)) ++found->clientRefs;
}

bool Registry::releaseClient(io_object_t handle)
{
    Handle* found = find(handle);
    if (found == nullptr || found->clientRefs == 0) return false;
    if (--found->clientRefs == 0 && found->kind == Handle::Kind::Iterator) releaseListed(found->iterator);
    forgetIfUnused(handle);
    return true;
}

namespace {

constexpr const char* kClassKey = "IOProviderClass";

// A value as a property compares with it: numbers by value, whatever the
// number type; strings by text.
std::optional<Property> propertyOf(const Object& value)
{
    if (const auto* number = dynamic_cast<const CfNumber*>(&value)) return Property(number->value);
    if (const auto* string = dynamic_cast<const CfString*>(&value)) return Property(string->value);
    return std::nullopt;
}

}  // namespace

Criteria criteriaOf(const CfDictionary& matching)
{
    Criteria criteria;
    for (const auto& [key, value] : matching.entries()) {
        auto* keyString = dynamic_cast<const CfString*>(key);
        // A key of another kind names no property, so nothing matches it.
        criteria.emplace_back(keyString != nullptr ? keyString->value : std::string(), propertyOf(*value));
    }
    return criteria;
}

bool matchesProperties(const Properties& properties, const Criteria& criteria)
{
    for (const auto& [key, wanted] : criteria) {
        if (key == kClassKey) continue;
        auto property = properties.find(key);
        if (!wanted || property == properties.end() || property->second != *wanted) return false;
    }
    return true;
}

bool Registry::matches(const RegistryEntry& entry, const Criteria& criteria) const
{
    for (const auto& [key, wanted] : criteria) {
        if (key != kClassKey) continue;
        const std::string* name = wanted ? std::get_if<std::string>(&*wanted) : nullptr;
        if (name == nullptr || !matchesClassName(entry.entryClass, *name, stack)) return false;
    }
    return matchesProperties(entry.properties, criteria);
}

void Registry::retainPlatform(io_object_t handle)
{
    if (Handle* found = find(handle)) ++found->platformRefs;
}

void Registry::releasePlatform(io_object_t handle)
{
    Handle* found = find(handle);
    if (found == nullptr || found->platformRefs == 0) return;
    --found->platformRefs;
    forgetIfUnused(handle);
}

void Registry::forgetIfUnused(io_object_t handle)
{
    Handle* found = find(handle);
    const bool unused = found->clientRefs == 0 && found->iteratorRefs == 0 && found->platformRefs == 0;
    if (!unused || (found->kind == Handle::Kind::Entry && !found->entry.terminated)) return;
    const io_object_t parent = found->kind == Handle::Kind::Entry ? found->entry.parent : IO_OBJECT_NULL;
    m_Handles.erase(handle);
    // A name whose generations are spent is never taken again.
    const std::uint32_t index = (handle >> 12) - 1;
    if (m_Generations[index] < kLastGeneration) m_FreeIndexes.push_back(index);
    if (parent != IO_OBJECT_NULL) releasePlatform(parent);
}

}  // namespace simplatform
