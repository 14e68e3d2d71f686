/*
 * Builds fenced buffers, hands out pointers to their middles and checks the fences afterwards.
 * Both constructors go through fence, which lays out the storage before they write the payload.
 */
#include "tests/support/Packets.h"

#include <algorithm>

namespace testsupport {

Packets::Packets(std::size_t count, std::size_t size, std::uint8_t fill)
{
    fence(count, size);
    for (unsigned char* packet : list_)
        std::fill(packet, packet + size, fill);
}

Packets::Packets(const std::vector<Bytes>& contents)
{
    fence(contents.size(), contents.empty() ? 0 : contents.front().size());
    // A shorter report leaves the rest of its packet at the guard value, and a longer one is cut
    // to the first one's size.
    for (std::size_t i = 0; i < contents.size(); ++i)
        std::copy_n(contents[i].begin(), std::min(size_, contents[i].size()), list_[i]);
}

// With a size of 64 each buffer takes 32 + 64 + 32 = 128 bytes and its packet starts at offset 32.
// The pointers are taken only after storage_ has its final size, as growing it later could
// invalidate them.
void Packets::fence(std::size_t count, std::size_t size)
{
    size_ = size;
    storage_.assign(count, Bytes(kGuardSize + size + kGuardSize, kGuardByte));
    for (Bytes& buffer : storage_)
        list_.push_back(buffer.data() + kGuardSize);
}

Bytes Packets::contents(std::size_t index) const
{
    const unsigned char* packet = list_.at(index);
    return Bytes(packet, packet + size_);
}

std::vector<Bytes> Packets::all() const
{
    std::vector<Bytes> contents_;
    for (std::size_t i = 0; i < count(); ++i)
        contents_.push_back(contents(i));
    return contents_;
}

bool Packets::guardsIntact() const
{
    const auto isGuard = [](std::uint8_t byte) { return byte == kGuardByte; };
    for (const Bytes& buffer : storage_) {
        if (!std::all_of(buffer.begin(), buffer.begin() + kGuardSize, isGuard) ||
            !std::all_of(buffer.end() - kGuardSize, buffer.end(), isGuard))
            return false;
    }
    return true;
}

}  // namespace testsupport
