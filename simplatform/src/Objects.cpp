#include "Objects.h"

namespace simplatform {

std::string Object::name() const
{
    return std::string(typeName()) + "#" + std::to_string(serial);
}

Object* ObjectTable::find(const void* address) const
{
    auto found = m_ByAddress.find(address);
    return found == m_ByAddress.end() ? nullptr : found->second;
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
    object.alive = false;
    object.destroy(*this);
}

}  // namespace simplatform
