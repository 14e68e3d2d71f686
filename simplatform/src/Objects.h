// Reference-counted objects handed to the client (CoreFoundation objects and
// COM-style interfaces), and the table that finds them by address.
//
// An object is freed once its last reference goes. The client names it by an
// address of the AddressSpace, which no later object gets, so an address the
// client kept still tells what it named: a use after release is reported, not
// taken for a newer object.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "Addresses.h"

namespace simplatform {

class Object {
public:
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    virtual const char* typeName() const { return kindName(kind); }
    // "CFNumber#4": the type and a serial number unique for the process.
    std::string name() const;
    // The name, and for objects that stand for a device what they reach.
    virtual std::string describe() const { return name(); }
    // The address the client names this object by.
    void* address() const { return m_Address; }

    AddressKind kind = AddressKind::Number;
    std::uint64_t serial = 0;
    std::uint64_t epoch = 0;  // the reset generation the object was made in
    int clientRefs = 0;       // references the client owns
    int internalRefs = 0;     // references held inside the platform
    bool immortal = false;    // constants: retain and release do nothing
    bool alive = true;        // false while the last reference's destroy() runs

protected:
    Object() = default;

private:
    friend class ObjectTable;
    // The last reference went: give back what the object holds.
    virtual void destroy(class ObjectTable&) {}

    void* m_Address = nullptr;
};

class ObjectTable {
public:
    explicit ObjectTable(const ComSlot& comSlot) : m_Addresses(comSlot) {}

    // Makes an object of type T (of kind T::kAddressKind) with one client
    // reference, at a new address.
    template <class T, class... Arguments>
    T* create(std::uint64_t epoch, Arguments&&... arguments)
    {
        auto object = std::make_unique<T>(std::forward<Arguments>(arguments)...);
        T* created = object.get();
        const IssuedAddress address = m_Addresses.issue(T::kAddressKind);
        created->kind = T::kAddressKind;
        created->serial = address.serial;
        created->m_Address = address.slot;
        created->epoch = epoch;
        created->clientRefs = 1;
        m_Live.emplace(address.slot, std::move(object));
        return created;
    }
    // A further address of an immortal object: one the platform's headers point at.
    void alias(const void* address, Object& object) { m_Aliases[address] = &object; }

    // The live object at `address` (for a COM object, at any of its tables);
    // null if there is none.
    Object* find(const void* address) const;
    template <class T>
    T* find(const void* address) const
    {
        return dynamic_cast<T*>(find(address));
    }
    // The name of the object at `address` by its kind and serial, alive or
    // gone, e.g. "CFNumber#4" or, for a COM object, of the table the address
    // is ("IOUSBInterfaceInterface#2"); "" if the address was never issued.
    std::string nameAt(const void* address) const;
    // The same for an object that is gone; "" for a live one.
    std::string goneName(const void* address) const;
    // Where `address` lies: which kind and which COM table, if it was issued.
    std::optional<IssuedAddress> issued(const void* address) const { return m_Addresses.find(address); }

    // Reference counting. Both return false, changing nothing, for a release
    // that has no reference to give back. The last release destroys and
    // frees the object: callers do not touch it afterwards.
    void retainClient(Object& object);
    bool releaseClient(Object& object);
    void retainInternal(Object& object);
    bool releaseInternal(Object& object);

    // The live objects, by kind and then in the order they were made.
    template <class Visit>
    void forEach(Visit visit) const
    {
        for (const auto& [address, object] : m_Live) visit(static_cast<const Object&>(*object));
    }
    template <class Visit>
    void forEach(Visit visit)
    {
        for (auto& [address, object] : m_Live) visit(*object);
    }
    std::size_t size() const { return m_Live.size(); }

private:
    void releasedOne(Object& object);

    AddressSpace m_Addresses;
    std::map<const void*, std::unique_ptr<Object>> m_Live;  // by address
    std::unordered_map<const void*, Object*> m_Aliases;
};

}  // namespace simplatform
