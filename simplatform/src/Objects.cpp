/*
 * Finds client objects by address and ends their lives when their references run out. Client and
 * internal references are counted apart, but either kind keeps an object alive. Both release paths
 * meet in releasedOne(), which destroys and frees it. Issued addresses are looked up separately
 * from live objects, so a freed object can still be named.
 */
#include "Objects.h"

namespace simplatform {

std::string Object::name() const
{
    return std::string(typeName()) + "#" + std::to_string(serial);
}

Object* ObjectTable::find(const void* address) const
{
    // Aliases come first: they were not issued by the address space, so the lookup below would
    // miss them.
    if (auto alias = m_Aliases.find(address); alias != m_Aliases.end()) return alias->second;
    const std::optional<IssuedAddress> issued = m_Addresses.find(address);
    if (!issued) return nullptr;
    auto found = m_Live.find(issued->slot);
    return found == m_Live.end() ? nullptr : found->second.get();
}

std::string ObjectTable::nameAt(const void* address) const
{
    const std::optional<IssuedAddress> issued = m_Addresses.find(address);
    if (!issued) return "";
    return std::string(kindName(issued->kind, issued->word)) + "#" + std::to_string(issued->serial);
}

std::string ObjectTable::goneName(const void* address) const
{
    const std::optional<IssuedAddress> issued = m_Addresses.find(address);
    return issued && m_Live.count(issued->slot) == 0 ? nameAt(address) : "";
}

void ObjectTable::retainClient(Object& object)
{
    if (!object.immortal) ++object.clientRefs;
}

bool ObjectTable::releaseClient(Object& object)
{
    if (object.immortal) return true;
    if (object.clientRefs == 0) return false;
    --object.clientRefs;
    releasedOne(object);
    return true;
}

void ObjectTable::retainInternal(Object& object)
{
    if (!object.immortal) ++object.internalRefs;
}

bool ObjectTable::releaseInternal(Object& object)
{
    if (object.immortal) return true;
    if (object.internalRefs == 0) return false;
    --object.internalRefs;
    releasedOne(object);
    return true;
}

void ObjectTable::releasedOne(Object& object)
{
    if (object.clientRefs + object.internalRefs > 0 || !object.alive) return;
    // Cleared before destroy(), so that references taken and released during it can't start a
    // second destruction.
    object.alive = false;
    object.destroy(*this);
    // Erasing frees the object, so it must come last.
    m_Live.erase(object.address());
}

}  // namespace simplatform
