// The CoreFoundation object types: constant strings, numbers, dictionaries
// and UUIDs, and the pool that makes each constant once.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Objects.h"
#include "simplatform/CoreFoundation.h"

namespace simplatform {

class CfString final : public Object {
public:
    static constexpr AddressKind kAddressKind = AddressKind::String;
    enum class Lifetime { Constant, Counted };
    CfString(std::string value, Lifetime lifetime) : value(std::move(value))
    {
        immortal = lifetime == Lifetime::Constant;
    }
    const std::string value;
};

class CfNumber final : public Object {
public:
    static constexpr AddressKind kAddressKind = AddressKind::Number;
    CfNumber(std::int64_t value, CFNumberType type) : value(value), type(type) {}
    const std::int64_t value;
    const CFNumberType type;
};

class CfUuid final : public Object {
public:
    static constexpr AddressKind kAddressKind = AddressKind::Uuid;
    explicit CfUuid(const CFUUIDBytes& bytes) : bytes(bytes) { immortal = true; }
    const CFUUIDBytes bytes;
};

class CfDictionary final : public Object {
public:
    static constexpr AddressKind kAddressKind = AddressKind::Dictionary;
    // Keys and values are held with internal references.
    void set(ObjectTable& objects, Object& key, Object& value);
    Object* get(const Object& key) const;
    std::size_t size() const { return m_Entries.size(); }
    const std::vector<std::pair<Object*, Object*>>& entries() const { return m_Entries; }

private:
    void destroy(ObjectTable& objects) override;
    std::vector<std::pair<Object*, Object*>> m_Entries;
};

// Strings compare by text, numbers by value, everything else by identity.
bool sameValue(const Object& left, const Object& right);
// "IOProviderClass=IOUSBInterface, idVendor=1234": for the record and reports.
std::string describe(const Object& object);

using UuidBytes = std::array<std::uint8_t, 16>;
UuidBytes toArray(const CFUUIDBytes& bytes);
std::string describe(const UuidBytes& bytes);

// Each constant string and UUID exists once, forever.
class ConstantPool {
public:
    CfString& string(ObjectTable& objects, std::string_view text);
    CfUuid& uuid(ObjectTable& objects, const CFUUIDBytes& bytes);

private:
    std::map<std::string, CfString*, std::less<>> m_Strings;
    std::map<UuidBytes, CfUuid*> m_Uuids;
};

}  // namespace simplatform
