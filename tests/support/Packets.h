// Caller-owned packet buffers and the packet list over them, as a pipe's
// caller passes them. Each buffer is fenced by guard bytes on both sides, so
// that a write past one report (or before it) shows up as a changed guard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/Reports.h"

namespace testsupport {

class Packets {
public:
    static constexpr std::size_t kGuardSize = 32;
    static constexpr std::uint8_t kGuardByte = 0xA5;

    // `count` buffers of `size` bytes, each filled with `fill`.
    Packets(std::size_t count, std::size_t size, std::uint8_t fill = 0);
    // One buffer per report, holding it; all reports have the first one's size.
    explicit Packets(const std::vector<Bytes>& contents);

    const std::vector<unsigned char*>& list() const { return list_; }
    unsigned char* data(std::size_t index) const { return list_.at(index); }
    Bytes contents(std::size_t index) const;
    std::vector<Bytes> all() const;
    std::size_t count() const { return list_.size(); }
    // True while every guard byte still holds its value.
    bool guardsIntact() const;

private:
    void fence(std::size_t count, std::size_t size);
    std::size_t size_ = 0;
    std::vector<Bytes> storage_;
    std::vector<unsigned char*> list_;
};

}  // namespace testsupport
