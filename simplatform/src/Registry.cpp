/*
 * Keeps a table of numbered handles, each naming a registry entry or an iterator, with counts of
 * who still holds it. An added entry goes into the table and the live list; iterate copies the
 * matching live handles into a new iterator, and next gives them out one by one with a client
 * reference. Listings in iterators are counted apart from client references, and a terminated
 * entry can be found until both counts reach zero. Dropping a reference and terminating an entry
 * both end in forgetIfUnused, the one place that erases from the table.
 */
#include "Registry.h"

#include <algorithm>
#include <cstdio>

namespace simplatform {

const char* className(EntryClass entryClass)
{
    return entryClass == EntryClass::Device ? "IOUSBDevice" : "IOUSBInterface";
}

bool matchesClassName(EntryClass entryClass, const std::string& name)
{
    if (entryClass == EntryClass::Device) return name == "IOUSBDevice" || name == "IOUSBHostDevice";
    return name == "IOUSBInterface" || name == "IOUSBHostInterface";
}

std::string Handle::describe() const
{
    char text[96];
    if (kind == Kind::Iterator) {
        std::snprintf(text, sizeof text, "IOIterator (%zu entries)", iterator.entries.size());
    } else if (entry.entryClass == EntryClass::Device) {
        std::snprintf(text, sizeof text, "IOUSBDevice of device %u", entry.device);
    } else {
        std::snprintf(text, sizeof text, "IOUSBInterface %u of device %u", unsigned{entry.interfaceNumber},
                      entry.device);
    }
    return text;
}

io_object_t Registry::newHandle(Handle::Kind kind, std::uint64_t epoch)
{
    const io_object_t handle = m_NextHandle;
    // The counter only moves forward: 0x1003, 0x1013, 0x1023 and so on. Erasing a handle does not
    // give its number back.
    m_NextHandle += kHandleStep;
    Handle& added = m_Handles[handle];
    added.kind = kind;
    added.epoch = epoch;
    return handle;
}

io_object_t Registry::add(const RegistryEntry& entry, std::uint64_t epoch)
{
    const io_object_t handle = newHandle(Handle::Kind::Entry, epoch);
    // The entry starts with both counts at zero and stays in the table all the same, because it is
    // not terminated.
    m_Handles[handle].entry = entry;
    m_LiveEntries.push_back(handle);
    return handle;
}

void Registry::terminate(io_object_t handle)
{
    Handle* found = find(handle);
    if (found == nullptr || found->kind != Handle::Kind::Entry || found->entry.terminated) return;
    found->entry.terminated = true;
    m_LiveEntries.erase(std::remove(m_LiveEntries.begin(), m_LiveEntries.end(), handle),
                        m_LiveEntries.end());
    // This may erase what found points to, so it has to come last.
    forgetIfUnused(handle);
}

void Registry::terminateAll()
{
    // Works on a copy, because terminate erases from m_LiveEntries and would invalidate the loop's
    // iterators.
    const std::vector<io_object_t> live = m_LiveEntries;
    for (io_object_t handle : live) terminate(handle);
}

io_object_t Registry::iterate(const CfDictionary& matching, std::uint64_t epoch)
{
    IteratorState state;
    for (io_object_t handle : m_LiveEntries) {
        // A live handle must be in the table, or at() throws. That holds because forgetIfUnused
        // spares entries that are not terminated, and terminate takes the handle off this list
        // first.
        Handle& candidate = m_Handles.at(handle);
        if (!matches(candidate.entry, matching)) continue;
        ++candidate.iteratorRefs;
        state.entries.push_back(handle);
    }
    const io_object_t iterator = newHandle(Handle::Kind::Iterator, epoch);
    Handle& added = m_Handles[iterator];
    added.clientRefs = 1;
    added.iterator = std::move(state);
    return iterator;
}

io_object_t Registry::next(io_object_t iterator)
{
    Handle* found = find(iterator);
    if (found == nullptr || found->kind != Handle::Kind::Iterator) return IO_OBJECT_NULL;
    IteratorState& state = found->iterator;
    if (state.next == state.entries.size()) return IO_OBJECT_NULL;
    // The list is a snapshot: an entry terminated since iterate is still handed out, and one added
    // since is not. At the end the position stays put, so further calls keep returning null.
    const io_object_t entry = state.entries[state.next++];
    retainClient(entry);
    return entry;
}

Handle* Registry::find(io_object_t handle)
{
    auto found = m_Handles.find(handle);
    return found == m_Handles.end() ? nullptr : &found->second;
}

bool Registry::issued(io_object_t handle) const
{
    // The lower bound is tested first so that the unsigned subtraction cannot wrap. With 0x1023
    // next, 0x1013 passes, while 0x1014 fails with remainder 1.
    return handle >= kFirstHandle && handle < m_NextHandle && (handle - kFirstHandle) % kHandleStep == 0;
}

void Registry::retainClient(io_object_t handle)
{
    if (Handle* found = find(handle)) ++found->clientRefs;
}

bool Registry::releaseClient(io_object_t handle)
{
    Handle* found = find(handle);
    if (found == nullptr || found->clientRefs == 0) return false;
    if (--found->clientRefs == 0 && found->kind == Handle::Kind::Iterator) {
        const std::vector<io_object_t> listed = std::move(found->iterator.entries);
        for (io_object_t entry : listed) {
            // The lookup cannot give null: this iterator's own count has kept the entry in the
            // table. Erasing an entry leaves other map nodes in place, so found stays valid
            // through the loop.
            --find(entry)->iteratorRefs;
            forgetIfUnused(entry);
        }
    }
    forgetIfUnused(handle);
    return true;
}

namespace {

// Numbers compare by value, whatever the number type; strings by text.
bool propertyEquals(const Property& property, const Object& value)
{
    if (const auto* number = dynamic_cast<const CfNumber*>(&value)) {
        return std::holds_alternative<std::int64_t>(property) && std::get<std::int64_t>(property) == number->value;
    }
    if (const auto* string = dynamic_cast<const CfString*>(&value)) {
        return std::holds_alternative<std::string>(property) && std::get<std::string>(property) == string->value;
    }
    return false;
}

}  // namespace

bool Registry::matches(const RegistryEntry& entry, const CfDictionary& matching) const
{
    // Every key has to match, so an empty dictionary matches any entry.
    for (const auto& [key, value] : matching.entries()) {
        auto* keyString = dynamic_cast<const CfString*>(key);
        if (keyString == nullptr) return false;
        if (keyString->value == "IOProviderClass") {
            auto* wanted = dynamic_cast<const CfString*>(value);
            if (wanted == nullptr || !matchesClassName(entry.entryClass, wanted->value)) return false;
            continue;
        }
        auto property = entry.properties.find(keyString->value);
        if (property == entry.properties.end() || !propertyEquals(property->second, *value)) return false;
    }
    return true;
}

void Registry::forgetIfUnused(io_object_t handle)
{
    // The handle must still be in the table, since the result is used without a null check.
    Handle* found = find(handle);
    const bool unused = found->clientRefs == 0 && found->iteratorRefs == 0;
    if (unused && (found->kind == Handle::Kind::Iterator || found->entry.terminated)) m_Handles.erase(handle);
}

}  // namespace simplatform
