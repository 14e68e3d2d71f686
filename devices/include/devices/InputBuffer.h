// The input reports a device holds for one IN endpoint until the host reads
// them: at most a limit, as a device's own buffer holds a few; each report
// beyond it is dropped and counted. The front report leaves in packets, as the
// transport sends them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "devices/Behaviour.h"

#pragma GCC visibility push(default)

namespace devices {

class InputBuffer {
public:
    explicit InputBuffer(std::size_t limit) : m_Limit(limit) {}

    // False if the buffer is full: the report is dropped and counted.
    bool hold(Bytes report);
    bool empty() const { return m_Reports.empty(); }
    // Reports held, the one partly sent included.
    std::size_t size() const { return m_Reports.size(); }
    // The bytes of the front report not sent yet; the buffer is not empty.
    const std::uint8_t* unsent() const { return m_Reports.front().data() + m_FrontSent; }
    std::size_t unsentSize() const { return m_Reports.front().size() - m_FrontSent; }
    // `bytes` more of the front report have gone, as one packet (cut short
    // or not); the report leaves once all of it has.
    void sent(std::size_t bytes);
    void clear();

    std::size_t limit() const { return m_Limit; }
    void setLimit(std::size_t limit) { m_Limit = limit; }
    std::uint64_t dropped() const { return m_Dropped; }

private:
    std::deque<Bytes> m_Reports;
    std::size_t m_FrontSent = 0;
    std::size_t m_Limit;
    std::uint64_t m_Dropped = 0;
};

}  // namespace devices

#pragma GCC visibility pop
