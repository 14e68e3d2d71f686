/*
 * Lays out each packet in a buffer of its own between two runs of guard bytes. Both constructors
 * go through fence and then fill only the packet part, so guardsIntact can later compare the
 * surroundings with kGuardByte.
 */
#include "GuardedPackets.h"

#include <algorithm>

namespace reliability {

GuardedPackets::GuardedPackets(std::size_t count, std::size_t size, std::uint8_t fill)
{
    fence(count, size);
    for (unsigned char* packet : list_)
        std::fill(packet, packet + size, fill);
}

GuardedPackets::GuardedPackets(const std::vector<Bytes>& contents)
{
    // The first entry sets the size for all, so no later entry may be shorter.
    fence(contents.size(), contents.empty() ? 0 : contents.front().size());
    for (std::size_t i = 0; i < contents.size(); ++i)
        std::copy(contents[i].begin(), contents[i].begin() + size_, list_[i]);
}

void GuardedPackets::fence(std::size_t count, std::size_t size)
{
    size_ = size;
    // With size 64 a buffer has 128 bytes: guards at 0 to 31 and 96 to 127, the packet between.
    storage_.assign(count, Bytes(kGuardSize + size + kGuardSize, kGuardByte));
    for (Bytes& buffer : storage_)
        list_.push_back(buffer.data() + kGuardSize);
}

Bytes GuardedPackets::contents(std::size_t index) const
{
    const unsigned char* packet = list_.at(index);
    return Bytes(packet, packet + size_);
}

bool GuardedPackets::guardsIntact() const
{
    const auto isGuard = [](std::uint8_t byte) { return byte == kGuardByte; };
    for (const Bytes& buffer : storage_) {
        if (!std::all_of(buffer.begin(), buffer.begin() + kGuardSize, isGuard) ||
            !std::all_of(buffer.end() - kGuardSize, buffer.end(), isGuard))
            return false;
    }
    return true;
}

}  // namespace reliability
