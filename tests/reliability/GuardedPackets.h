// Caller packet buffers fenced by guard bytes on both sides, so that a write
// past one report (or before it) shows up as a changed guard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace reliability {

using Bytes = std::vector<std::uint8_t>;

class GuardedPackets {
public:
    static constexpr std::size_t kGuardSize = 32;
    static constexpr std::uint8_t kGuardByte = 0xA5;

    GuardedPackets(std::size_t count, std::size_t size, std::uint8_t fill = 0);
    explicit GuardedPackets(const std::vector<Bytes>& contents);

    const std::vector<unsigned char*>& list() const { return list_; }
    unsigned char* at(std::size_t index) const { return list_.at(index); }
    Bytes contents(std::size_t index) const;
    std::size_t count() const { return list_.size(); }
    // True while every guard byte still holds its value.
    bool guardsIntact() const;

private:
    void fence(std::size_t count, std::size_t size);
    std::size_t size_ = 0;
    std::vector<Bytes> storage_;
    std::vector<unsigned char*> list_;
};

}  // namespace reliability
