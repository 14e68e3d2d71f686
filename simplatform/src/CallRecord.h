// The record of the client's platform calls, in the order they were made. It
// records only when asked, from the moment it is started; positions count
// every call since the last reset, recorded or not, so that a stretch of calls
// that was not recorded in full is told from one that had no calls.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "simplatform/Record.h"

namespace simplatform {

class CallRecord {
public:
    bool on() const { return m_From.has_value(); }
    // Records from the next call on, unless it is on already.
    void start();
    // Stops and forgets what was recorded.
    void stop();
    // Back to the state after load: off, empty, positions from 0.
    void clear();

    // A call while recording is off: it only takes its position.
    void pass() { ++m_Position; }
    // The new call's position.
    std::size_t add(sim::Call call);
    // The position after the last call.
    std::size_t position() const { return m_Position; }
    // The call at `position`, unless the record was stopped or cleared since `generation`.
    sim::Call* at(std::size_t position, std::uint64_t generation);
    std::uint64_t generation() const { return m_Generation; }

    // The calls from position `mark` on (none past the last); std::logic_error
    // unless all of them were recorded.
    std::vector<sim::Call> since(std::size_t mark) const;
    // Everything recorded since recording started; std::logic_error if it is off.
    std::vector<sim::Call> all() const;
    std::size_t size() const { return m_Calls.size(); }

private:
    std::vector<sim::Call> m_Calls;  // the calls from position *m_From on
    std::optional<std::size_t> m_From;
    std::size_t m_Position = 0;
    std::uint64_t m_Generation = 0;
};

}  // namespace simplatform
