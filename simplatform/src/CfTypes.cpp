/*
 * Gives the simulated CF objects their value semantics: dictionary entries, equality, readable
 * text and shared constants. CfDictionary keeps its entries in a list and finds keys through
 * sameValue; it holds an internal reference on each key and value until the value is replaced or
 * the dictionary destroyed. ConstantPool creates an object at the first request for a text or UUID
 * and returns that same object afterwards.
 */
#include "CfTypes.h"

#include <cstdio>
#include <cstring>

namespace simplatform {

void CfDictionary::set(ObjectTable& objects, Object& key, Object& value)
{
    // Retained before the old value is released: if both are the same object, releasing first
    // could drop its last reference.
    objects.retainInternal(value);
    for (auto& entry : m_Entries) {
        if (sameValue(*entry.first, key)) {
            objects.releaseInternal(*entry.second);
            // The key already stored stays, so the equal key passed in is not retained.
            entry.second = &value;
            return;
        }
    }
    objects.retainInternal(key);
    m_Entries.emplace_back(&key, &value);
}

Object* CfDictionary::get(const Object& key) const
{
    for (const auto& entry : m_Entries) {
        if (sameValue(*entry.first, key)) return entry.second;
    }
    return nullptr;
}

void CfDictionary::destroy(ObjectTable& objects)
{
    // Emptied before anything is released, so a release that leads back here finds no entries to
    // release twice.
    auto entries = std::move(m_Entries);
    m_Entries.clear();
    for (auto& entry : entries) {
        objects.releaseInternal(*entry.first);
        objects.releaseInternal(*entry.second);
    }
}

bool sameValue(const Object& left, const Object& right)
{
    if (&left == &right) return true;
    if (auto* leftString = dynamic_cast<const CfString*>(&left)) {
        auto* rightString = dynamic_cast<const CfString*>(&right);
        return rightString != nullptr && leftString->value == rightString->value;
    }
    if (auto* leftNumber = dynamic_cast<const CfNumber*>(&left)) {
        auto* rightNumber = dynamic_cast<const CfNumber*>(&right);
        return rightNumber != nullptr && leftNumber->value == rightNumber->value;
    }
    // Other types are equal by identity alone. Two CfUuid objects with the same bytes differ,
    // unless both came from the pool as one object.
    return false;
}

std::string describe(const Object& object)
{
    if (auto* string = dynamic_cast<const CfString*>(&object)) return string->value;
    if (auto* number = dynamic_cast<const CfNumber*>(&object)) return std::to_string(number->value);
    if (auto* uuid = dynamic_cast<const CfUuid*>(&object)) return describe(toArray(uuid->bytes));
    if (auto* dictionary = dynamic_cast<const CfDictionary*>(&object)) {
        std::string text = "{";
        for (const auto& [key, value] : dictionary->entries()) {
            // Longer than the opening brace means an entry is already there.
            if (text.size() > 1) text += ", ";
            text += describe(*key) + "=" + describe(*value);
        }
        return text + "}";
    }
    return object.name();
}

UuidBytes toArray(const CFUUIDBytes& bytes)
{
    UuidBytes array;
    std::memcpy(array.data(), &bytes, array.size());
    return array;
}

std::string describe(const UuidBytes& bytes)
{
    std::string text;
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", bytes[index]);
        // Dashes before these bytes give the usual 8-4-4-4-12 digits.
        if (index == 4 || index == 6 || index == 8 || index == 10) text += '-';
        text += digits;
    }
    return text;
}

CfString& ConstantPool::string(ObjectTable& objects, std::string_view text)
{
    auto found = m_Strings.find(text);
    // Equal text gives the same object, so its address stays the same from call to call.
    if (found != m_Strings.end()) return *found->second;
    CfString* created = objects.create<CfString>(0, std::string(text), CfString::Lifetime::Constant);
    m_Strings.emplace(std::string(text), created);
    return *created;
}

CfUuid& ConstantPool::uuid(ObjectTable& objects, const CFUUIDBytes& bytes)
{
    const UuidBytes key = toArray(bytes);
    auto found = m_Uuids.find(key);
    if (found != m_Uuids.end()) return *found->second;
    CfUuid* created = objects.create<CfUuid>(0, bytes);
    m_Uuids.emplace(key, created);
    return *created;
}

}  // namespace simplatform
