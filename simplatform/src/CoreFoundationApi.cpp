// CoreFoundation objects: retain and release, constant strings, numbers,
// dictionaries and UUIDs.
#include <cstring>
#include <limits>

#include "PlatformCall.h"
#include "UserClient.h"
#include "simplatform/CoreFoundation.h"

using namespace simplatform;

namespace {

// Whether `address` named a CF object that is gone now.
bool isGoneCfObject(PlatformCall& call, const void* address)
{
    const std::optional<IssuedAddress> issued = call.platform.objects.issued(address);
    // User clients get addresses from the same table but are COM objects, so a dead one does not
    // count as a CF object. An address that was never issued gives false too.
    return issued && issued->kind != AddressKind::UserClient && !call.platform.objects.goneName(address).empty();
}

// The live CF object at `address`; null, with the misuse recorded, otherwise.
template <class T = Object>
T* liveObject(PlatformCall& call, const void* address, const char* role)
{
    // The cast of a null object is simply null, so both lookups can be made before the checks. The
    // order of the checks picks the most exact message: NULL, then released, then not a CF object,
    // then the wrong CF type.
    Object* object = call.platform.objects.find(address);
    T* typed = dynamic_cast<T*>(object);
    if (address == nullptr) {
        call.misuse(std::string(role) + " is NULL");
    } else if (object == nullptr && isGoneCfObject(call, address)) {
        // `role` is the parameter name, so a message reads like "theDict is released" followed by
        // the name the object had.
        call.misuse(std::string(role) + " is released " + call.platform.objects.goneName(address));
    } else if (object == nullptr || dynamic_cast<UserClient*>(object) != nullptr) {
        // The user client test is needed because with T = Object the cast succeeds for a user
        // client as well, and it would pass as a CF object.
        call.misuse(std::string(role) + " is not a CF object: " + pointer(address));
    } else if (typed == nullptr) {
        call.misuse(std::string(role) + " is a " + object->typeName());
    } else {
        return typed;
    }
    return nullptr;
}

// Reads exactly as many bytes as the type says and widens them with their sign, so an SInt8 of -1
// becomes -1 in 64 bits. The caller must rule out a null pointer first. Types other than these
// four leave `value` unchanged and give false.
bool readNumber(CFNumberType type, const void* valuePtr, std::int64_t& value)
{
    switch (type) {
    case kCFNumberSInt8Type: value = *static_cast<const SInt8*>(valuePtr); return true;
    case kCFNumberSInt16Type: value = *static_cast<const SInt16*>(valuePtr); return true;
    case kCFNumberSInt32Type: value = *static_cast<const SInt32*>(valuePtr); return true;
    case kCFNumberSInt64Type: value = *static_cast<const SInt64*>(valuePtr); return true;
    default: return false;
    }
}

// The type identifiers of CF objects: one per kind of address.
CFTypeID typeIdOf(AddressKind kind)
{
    // The added 1 keeps a kind whose enumerator is 0 apart from the 0 that CFGetTypeID returns for
    // a bad reference.
    return static_cast<CFTypeID>(kind) + 1;
}

// The UTF-16 code units of UTF-8 text: one per character, two for those
// beyond the basic plane (four-byte sequences).
CFIndex utf16Length(const std::string& text)
{
    CFIndex length = 0;
    for (const unsigned char byte : text) {
        // Continuation bytes (10xxxxxx) add nothing, and the lead byte of a four-byte sequence is
        // counted by both tests. A one-byte, a two-byte and a four-byte character together make 7
        // bytes and give 1 + 1 + 2 = 4.
        if ((byte & 0xC0) != 0x80) ++length;
        if ((byte & 0xF8) == 0xF0) ++length;
    }
    return length;
}

// The value is stored even when it does not fit, cut to the low bits, and the result tells whether
// it was exact. Writing 300 as SInt8 stores 44 and returns false.
template <class T>
bool writeNumber(std::int64_t value, void* valuePtr)
{
    *static_cast<T*>(valuePtr) = static_cast<T>(value);
    return value >= std::numeric_limits<T>::min() && value <= std::numeric_limits<T>::max();
}

}  // namespace

extern "C" {

// CFNumberCreate accepts only this value as its allocator.
const CFAllocatorRef kCFAllocatorDefault = nullptr;

void CFRelease(CFTypeRef cf)
{
    PlatformCall call("CFRelease");
    if (call.recording()) call.argument("cf", call.nameOf(cf));
    Object* object = call.platform.objects.find(cf);
    // Looked up by hand and not through liveObject, so that releasing an object that is already
    // gone is recorded as an over-release, not as a bad argument.
    if (object == nullptr && isGoneCfObject(call, cf)) {
        call.misuse("over-release of " + call.platform.objects.goneName(cf) + " (already gone)");
        return;
    }
    if (cf == nullptr || object == nullptr || dynamic_cast<UserClient*>(object) != nullptr) {
        call.misuse("not a CF object: " + pointer(cf));
        return;
    }
    // The object can be alive while the client has no reference left to give back, for example
    // when only a dictionary still holds it. That is an over-release as well.
    if (!call.platform.objects.releaseClient(*object)) call.misuse("over-release of " + object->name());
}

CFTypeRef CFRetain(CFTypeRef cf)
{
    PlatformCall call("CFRetain");
    if (call.recording()) call.argument("cf", call.nameOf(cf));
    if (Object* object = liveObject(call, cf, "cf")) call.platform.objects.retainClient(*object);
    // The reference comes back unchanged even when it was bad; the misuse is then only recorded.
    return cf;
}

CFTypeID CFGetTypeID(CFTypeRef cf)
{
    PlatformCall call("CFGetTypeID");
    if (call.recording()) call.argument("cf", call.nameOf(cf));
    Object* object = liveObject(call, cf, "cf");
    return object == nullptr ? 0 : typeIdOf(object->kind);
}

// The type identifiers are fixed by kind, so these two functions need no PlatformCall and leave no
// entry in the record.
CFTypeID CFStringGetTypeID(void)
{
    return typeIdOf(AddressKind::String);
}

CFTypeID CFNumberGetTypeID(void)
{
    return typeIdOf(AddressKind::Number);
}

CFIndex CFStringGetLength(CFStringRef theString)
{
    PlatformCall call("CFStringGetLength");
    if (call.recording()) call.argument("theString", call.nameOf(theString));
    auto* found = liveObject<CfString>(call, theString, "theString");
    // The length is in UTF-16 units, not in the bytes of the stored text, so it must not be used
    // directly as a buffer size.
    return found == nullptr ? 0 : utf16Length(found->value);
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding)
{
    PlatformCall call("CFStringGetMaximumSizeForEncoding");
    if (call.recording()) {
        call.argument("length", decimal(length));
        call.argument("encoding", hex(encoding));
    }
    // Another encoding is recorded as misuse but still gets the UTF-8 answer. The result has no
    // room for a terminator: a length of 4 gives 12, and a caller sizing a buffer for
    // CFStringGetCString has to add 1.
    if (encoding != kCFStringEncodingUTF8) call.misuse("an encoding other than UTF-8: " + hex(encoding));
    // A UTF-16 code unit takes at most three bytes of UTF-8.
    return length * 3;
}

Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize, CFStringEncoding encoding)
{
    PlatformCall call("CFStringGetCString");
    if (call.recording()) {
        call.argument("theString", call.nameOf(theString));
        call.argument("bufferSize", decimal(bufferSize));
        call.argument("encoding", hex(encoding));
    }
    // Tested before the string is looked up, so a call with a wrong encoding records only that
    // misuse.
    if (encoding != kCFStringEncodingUTF8) {
        call.misuse("an encoding other than UTF-8: " + hex(encoding));
        return false;
    }
    auto* found = liveObject<CfString>(call, theString, "theString");
    // The size must exceed the number of bytes, since the terminator needs one more: a text of 5
    // bytes needs a buffer of 6. On failure the buffer is left untouched; there is no partial
    // copy.
    if (found == nullptr || buffer == nullptr || bufferSize <= static_cast<CFIndex>(found->value.size()))
        return false;
    std::memcpy(buffer, found->value.c_str(), found->value.size() + 1);
    return true;
}

CFStringRef __CFStringMakeConstantString(const char* cStr)
{
    PlatformCall call("__CFStringMakeConstantString");
    if (call.recording()) call.argument("cStr", cStr == nullptr ? "NULL" : cStr);
    if (call.fault() || cStr == nullptr) return nullptr;
    // Equal texts give the same address, because the pool makes each one once. A null cStr gives
    // null without being recorded as misuse.
    return static_cast<CFStringRef>(call.platform.constants.string(call.platform.objects, cStr).address());
}

CFNumberRef CFNumberCreate(CFAllocatorRef allocator, CFNumberType theType, const void* valuePtr)
{
    PlatformCall call("CFNumberCreate");
    std::int64_t value = 0;
    // Read before the fault check so that the record shows the value of a failing call too. The
    // null test must come first, as readNumber dereferences the pointer.
    const bool known = valuePtr != nullptr && readNumber(theType, valuePtr, value);
    if (call.recording()) {
        call.argument("allocator", pointer(allocator));
        call.argument("theType", decimal(theType));
        call.argument("value", known ? decimal(value) : "?");
    }
    if (call.fault()) return nullptr;
    if (allocator != kCFAllocatorDefault) {
        call.misuse("unknown allocator " + pointer(allocator));
        return nullptr;
    }
    if (valuePtr == nullptr) call.misuse("valuePtr is NULL");
    // Reached with a null valuePtr, already recorded as misuse, or with an unsupported type, which
    // is refused without a record of misuse.
    if (!known) return nullptr;
    CfNumber* number = call.platform.objects.create<CfNumber>(call.platform.epoch, value, theType);
    if (call.recording()) call.result(call.nameOf(number->address()));
    return static_cast<CFNumberRef>(number->address());
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr)
{
    PlatformCall call("CFNumberGetValue");
    if (call.recording()) {
        call.argument("number", call.nameOf(number));
        call.argument("theType", decimal(theType));
    }
    auto* found = liveObject<CfNumber>(call, number, "number");
    if (found == nullptr || valuePtr == nullptr) return false;
    // The requested type need not be the one the number was created with: the 64-bit value is
    // converted, and false reports a value that did not fit.
    switch (theType) {
    case kCFNumberSInt8Type: return writeNumber<SInt8>(found->value, valuePtr);
    case kCFNumberSInt16Type: return writeNumber<SInt16>(found->value, valuePtr);
    case kCFNumberSInt32Type: return writeNumber<SInt32>(found->value, valuePtr);
    case kCFNumberSInt64Type: return writeNumber<SInt64>(found->value, valuePtr);
    default: return false;
    }
}

void CFDictionarySetValue(CFMutableDictionaryRef theDict, const void* key, const void* value)
{
    PlatformCall call("CFDictionarySetValue");
    if (call.recording()) {
        call.argument("theDict", call.nameOf(theDict));
        call.argument("key", call.nameOf(key));
        call.argument("value", call.nameOf(value));
    }
    if (call.fault()) return;
    // All three references are looked up before any is tested, so one call records every bad
    // argument. The dictionary changes only if all three are good.
    auto* dictionary = liveObject<CfDictionary>(call, theDict, "theDict");
    Object* keyObject = liveObject(call, key, "key");
    Object* valueObject = liveObject(call, value, "value");
    if (dictionary == nullptr || keyObject == nullptr || valueObject == nullptr) return;
    dictionary->set(call.platform.objects, *keyObject, *valueObject);
}

const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key)
{
    PlatformCall call("CFDictionaryGetValue");
    if (call.recording()) {
        call.argument("theDict", call.nameOf(theDict));
        call.argument("key", call.nameOf(key));
    }
    auto* dictionary = liveObject<CfDictionary>(call, theDict, "theDict");
    Object* keyObject = liveObject(call, key, "key");
    if (dictionary == nullptr || keyObject == nullptr) return nullptr;
    Object* value = dictionary->get(*keyObject);
    // Null stands for a missing key and for a bad argument alike, but only the latter is recorded
    // as misuse. The value is not retained for the client, who must retain it to keep it beyond
    // the dictionary's hold.
    void* address = value == nullptr ? nullptr : value->address();
    if (call.recording()) call.result(call.nameOf(address));
    return address;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef theDict)
{
    PlatformCall call("CFDictionaryGetCount");
    if (call.recording()) call.argument("theDict", call.nameOf(theDict));
    auto* dictionary = liveObject<CfDictionary>(call, theDict, "theDict");
    return dictionary == nullptr ? 0 : static_cast<CFIndex>(dictionary->size());
}

// The allocator is ignored here, unlike in CFNumberCreate. Equal bytes give the same reference,
// which lives forever, so the client has nothing to release.
CFUUIDRef CFUUIDGetConstantUUIDWithBytes(CFAllocatorRef, UInt8 byte0, UInt8 byte1, UInt8 byte2, UInt8 byte3,
                                         UInt8 byte4, UInt8 byte5, UInt8 byte6, UInt8 byte7, UInt8 byte8,
                                         UInt8 byte9, UInt8 byte10, UInt8 byte11, UInt8 byte12, UInt8 byte13,
                                         UInt8 byte14, UInt8 byte15)
{
    PlatformCall call("CFUUIDGetConstantUUIDWithBytes");
    const CFUUIDBytes bytes = {byte0, byte1, byte2,  byte3,  byte4,  byte5,  byte6,  byte7,
                               byte8, byte9, byte10, byte11, byte12, byte13, byte14, byte15};
    if (call.recording()) call.argument("bytes", describe(toArray(bytes)));
    if (call.fault()) return nullptr;
    return static_cast<CFUUIDRef>(call.platform.constants.uuid(call.platform.objects, bytes).address());
}

CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid)
{
    PlatformCall call("CFUUIDGetUUIDBytes");
    if (call.recording()) call.argument("uuid", call.nameOf(uuid));
    auto* found = liveObject<CfUuid>(call, uuid, "uuid");
    // A bad reference yields sixteen zero bytes, since the return type has no room for an error.
    return found == nullptr ? CFUUIDBytes{} : found->bytes;
}

}  // extern "C"
