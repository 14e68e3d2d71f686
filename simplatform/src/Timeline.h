// The bus timeline: device events ordered by time, and among events of the
// same time by the order they were scheduled in.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "simplatform/Time.h"

namespace simplatform {

class Timeline {
public:
    using Action = std::function<void()>;

    // `owner` groups events so that they can be cancelled together (0: none).
    void schedule(sim::Time at, std::uint64_t owner, Action action);
    std::optional<sim::Time> next() const;
    // The earliest event due at or before `now`, taken off the timeline.
    std::optional<std::pair<sim::Time, Action>> takeDue(sim::Time now);
    void cancel(std::uint64_t owner);
    void clear() { m_Events.clear(); }

private:
    struct Event {
        std::uint64_t owner;
        Action action;
    };
    std::map<std::pair<sim::Time, std::uint64_t>, Event> m_Events;  // by (time, sequence)
    std::uint64_t m_Sequence = 0;
};

}  // namespace simplatform
