/*
 * Hands out addresses by arithmetic alone and takes them apart again the same way, with no table
 * of issued ones. The constructor reserves one range with a span per kind and fills a chunk file
 * with repeated COM slots. issue turns a kind's next serial into an address in its span, and maps
 * the chunk further along the COM span when a slot needs it. find reverses the sum and checks the
 * serial against the count issued, which never goes down.
 */
#include "Addresses.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace simplatform {

namespace {

constexpr std::size_t kWordBytes = sizeof(void*);
// A COM slot is four words (three tables and one spare, so slots stay
// aligned); a CF object needs one word of its own.
constexpr std::size_t kComSlotBytes = 4 * kWordBytes;
// With 8-byte words this leaves room for 2^29 CF addresses or 2^27 COM slots per kind.
constexpr std::uintptr_t kSpanBytes = std::uintptr_t{1} << 32;  // per kind
// Must be a multiple of the slot size, so that the pattern carries on from chunk to chunk, and of
// the page size, because MAP_FIXED needs aligned addresses. It also divides the span, so the last
// mapping ends where the span does.
constexpr std::size_t kComChunkBytes = 256 * 1024;

// Prints errno, so a caller that did not come from a failed system call sets it first, as issue
// does.
[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "simulated platform: %s: %s\n", what, std::strerror(errno));
    std::abort();
}

std::size_t slotBytes(AddressKind kind)
{
    return kind == AddressKind::UserClient ? kComSlotBytes : kWordBytes;
}

// A file of no name that can be mapped many times over; -1 on failure.
int anonymousFile()
{
#if defined(__linux__)
    return memfd_create("simplatform-com-slots", MFD_CLOEXEC);
#else
    // Where memfd_create is missing (a Mac), a temporary file unlinked at
    // once, closed on exec as the memfd is.
    char path[] = "/tmp/simplatform-com-slots-XXXXXX";
    const int file = mkstemp(path);
    if (file >= 0) {
        // The open descriptor keeps the file alive without its name.
        unlink(path);
        fcntl(file, F_SETFD, FD_CLOEXEC);
    }
    return file;
#endif
}

}  // namespace

const char* kindName(AddressKind kind, std::size_t word)
{
    switch (kind) {
    case AddressKind::String: return "CFString";
    case AddressKind::Number: return "CFNumber";
    case AddressKind::Uuid: return "CFUUID";
    case AddressKind::Dictionary: return "CFMutableDictionary";
    case AddressKind::RunLoopSource: return "CFRunLoopSource";
    case AddressKind::RunLoop: return "CFRunLoop";
    case AddressKind::UserClient:
        return word == 0 ? "IOCFPlugInInterface" : word == 1 ? "IOUSBInterfaceInterface" : "IOUSBDeviceInterface";
    case AddressKind::Set: return "CFSet";
    case AddressKind::HidManager: return "IOHIDManager";
    case AddressKind::HidDevice: return "IOHIDDevice";
    }
    return "?";
}

AddressSpace::AddressSpace(const ComSlot& comSlot)
{
    // Reserved, never backed: only the COM span gets pages, as slots are issued.
    void* reserved =
        mmap(nullptr, kAddressKinds * kSpanBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED) fail("cannot reserve the range of client addresses");
    m_Base = reinterpret_cast<std::uintptr_t>(reserved);
    m_ComMappedEnd = m_Base + static_cast<std::size_t>(AddressKind::UserClient) * kSpanBytes;

    m_ComChunk = anonymousFile();
    if (m_ComChunk < 0 || ftruncate(m_ComChunk, kComChunkBytes) != 0) fail("cannot make the COM slots");
    void* chunk = mmap(nullptr, kComChunkBytes, PROT_READ | PROT_WRITE, MAP_SHARED, m_ComChunk, 0);
    if (chunk == MAP_FAILED) fail("cannot fill the COM slots");
    auto* words = static_cast<const void**>(chunk);
    // Words 0 to 2 get the three tables, word 3 null, and word 4 starts the next slot with the
    // first table again.
    for (std::size_t word = 0; word < kComChunkBytes / kWordBytes; ++word) {
        const std::size_t inSlot = word % (kComSlotBytes / kWordBytes);
        words[word] = inSlot < comSlot.size() ? comSlot[inSlot] : nullptr;
    }
    munmap(chunk, kComChunkBytes);
}

// The COM chunks were mapped inside the reserved range, so this one call removes them too.
AddressSpace::~AddressSpace()
{
    munmap(reinterpret_cast<void*>(m_Base), kAddressKinds * kSpanBytes);
    close(m_ComChunk);
}

IssuedAddress AddressSpace::issue(AddressKind kind)
{
    const std::size_t index = static_cast<std::size_t>(kind);
    // Serials start at 1: with 8-byte words the third user client has offset (3 - 1) * 32 = 64.
    const std::uint64_t serial = ++m_Issued[index];
    const std::uintptr_t offset = (serial - 1) * slotBytes(kind);
    if (offset + slotBytes(kind) > kSpanBytes) {
        errno = ENOSPC;
        fail("no client address is left");
    }
    const std::uintptr_t slot = m_Base + index * kSpanBytes + offset;
    // Mapped before the address is returned, since the client reads the table pointer through it.
    if (kind == AddressKind::UserClient) mapComSlotsUpTo(slot + kComSlotBytes);
    return {kind, serial, 0, reinterpret_cast<void*>(slot)};
}

std::optional<IssuedAddress> AddressSpace::find(const void* address) const
{
    const auto value = reinterpret_cast<std::uintptr_t>(address);
    if (value < m_Base || value >= m_Base + kAddressKinds * kSpanBytes) return std::nullopt;
    const std::size_t index = (value - m_Base) / kSpanBytes;
    const auto kind = static_cast<AddressKind>(index);
    const std::uintptr_t offset = (value - m_Base) % kSpanBytes;
    const std::size_t bytes = slotBytes(kind);
    // With 8-byte words, offset 72 in the COM span is word 72 % 32 / 8 = 1 of serial 72 / 32 + 1 =
    // 3: the interface table of the third user client.
    const std::size_t word = offset % bytes / kWordBytes;
    const std::uint64_t serial = offset / bytes + 1;
    // The spare fourth word of a COM slot and addresses inside a word name nothing.
    const bool named = offset % kWordBytes == 0 && (kind == AddressKind::UserClient ? word < 3 : word == 0);
    if (!named || serial > m_Issued[index]) return std::nullopt;
    return IssuedAddress{kind, serial, word, reinterpret_cast<void*>(value - word * kWordBytes)};
}

void AddressSpace::mapComSlotsUpTo(std::uintptr_t end)
{
    // The first slot maps a whole chunk, 8192 slots of 32 bytes; the next mapping comes with slot
    // 8193.
    while (m_ComMappedEnd < end) {
        void* mapped = mmap(reinterpret_cast<void*>(m_ComMappedEnd), kComChunkBytes, PROT_READ,
                            MAP_SHARED | MAP_FIXED, m_ComChunk, 0);
        if (mapped == MAP_FAILED) fail("cannot map COM slots");
        m_ComMappedEnd += kComChunkBytes;
    }
}

}  // namespace simplatform
