// Reference-counted objects handed to the client (CoreFoundation objects and
// COM-style interfaces), and the table that finds them by address.
//
// An object's memory is never freed: a released object stays behind as a
// tombstone, so that an address the client still has always leads to a known
// object, a use after release is reported instead of corrupting memory, and no
// address is ever reused for a new object.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

namespace simplatform {

class Object {
public:
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    virtual const char* typeName() const = 0;
    // "CFNumber#4": the type and a serial number unique for the process.
    std::string name() const;

    std::uint64_t serial = 0;
    std::uint64_t epoch = 0;  // the reset generation the object was made in
    int clientRefs = 0;       // references the client owns
    int internalRefs = 0;     // references held inside the platform
    bool immortal = false;    // constants: retain and release do nothing
    bool alive = true;

protected:
    Object() = default;

private:
    friend class ObjectTable;
    // The last reference went: give back what the object holds.
    virtual void destroy(class ObjectTable&) {}
};

class ObjectTable {
public:
    // Makes an object of type T with one client reference; its own address is
    // registered.
    template <class T, class... Arguments>
    T* create(std::uint64_t epoch, Arguments&&... arguments)
    {
        auto object = std::make_unique<T>(std::forward<Arguments>(arguments)...);
        T* created = object.get();
        created->serial = ++m_Serial;
        created->epoch = epoch;
        created->clientRefs = 1;
        m_Objects.push_back(std::move(object));
        registerAddress(created, created);
        return created;
    }
    // Further addresses that lead to `object` (the tables of a COM object).
    void registerAddress(const void* address, Object* object) { m_ByAddress[address] = object; }
    // The object at `address`, alive or not; null if there never was one.
    Object* find(const void* address) const;
    template <class T>
    T* find(const void* address) const
    {
        return dynamic_cast<T*>(find(address));
    }

    // Reference counting. Both return false, changing nothing, for a release
    // that has no reference to give back.
    void retainClient(Object& object);
    bool releaseClient(Object& object);
    void retainInternal(Object& object);
    bool releaseInternal(Object& object);

    template <class Visit>
    void forEach(Visit visit) const
    {
        for (const auto& object : m_Objects) visit(static_cast<const Object&>(*object));
    }
    template <class Visit>
    void forEach(Visit visit)
    {
        for (auto& object : m_Objects) visit(*object);
    }

private:
    void releasedOne(Object& object);

    std::deque<std::unique_ptr<Object>> m_Objects;
    std::unordered_map<const void*, Object*> m_ByAddress;
    std::uint64_t m_Serial = 0;
};

}  // namespace simplatform
