// The addresses by which the client names the platform's objects. Each object
// gets an address that is never given to another object, also after the
// object is gone and its memory freed: a stale address still tells which
// object it named, so a use after release is reported, never taken for a use
// of a newer object.
//
// The addresses lie in a range reserved for them, a span per kind of object,
// apart from every heap block. CF objects are opaque: their span is never
// readable. The client reads the table pointer at a COM object's address, so
// every slot of that span reads as the same table pointers, all mapped from
// one shared chunk however many slots are issued.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace simplatform {

enum class AddressKind : unsigned {
    String,
    Number,
    Uuid,
    Dictionary,
    RunLoopSource,
    RunLoop,
    // A user client: its plug-in, interface and device tables, a word each.
    UserClient,
    Set,
    HidManager,
    HidDevice,
};
constexpr std::size_t kAddressKinds = 10;

// The table pointers of a COM slot, in the order of its words.
using ComSlot = std::array<const void*, 3>;

// An issued address taken apart.
struct IssuedAddress {
    AddressKind kind;
    std::uint64_t serial;  // 1 for the first address of its kind
    std::size_t word;      // of the slot: which COM table; 0 for the rest
    void* slot;            // the address of the slot's first word
};

// "CFNumber", or for a COM slot the table its word holds ("IOUSBDeviceInterface").
const char* kindName(AddressKind kind, std::size_t word = 0);

class AddressSpace {
public:
    explicit AddressSpace(const ComSlot& comSlot);
    ~AddressSpace();
    AddressSpace(const AddressSpace&) = delete;
    AddressSpace& operator=(const AddressSpace&) = delete;

    // The first word of a slot never issued before.
    IssuedAddress issue(AddressKind kind);
    // What `address` is, if it was ever issued (a slot or one of its words).
    std::optional<IssuedAddress> find(const void* address) const;

private:
    void mapComSlotsUpTo(std::uintptr_t end);

    std::uintptr_t m_Base = 0;
    std::array<std::uint64_t, kAddressKinds> m_Issued{};  // per kind
    int m_ComChunk = -1;                      // the shared chunk of COM slots
    std::uintptr_t m_ComMappedEnd = 0;
};

}  // namespace simplatform
