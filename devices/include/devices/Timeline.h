// Timed actions in order: by time, and among actions of the same time by the
// order they were scheduled in. A transport runs the actions that fall due as
// its clock reaches them, whatever that clock is.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "devices/Time.h"

#pragma GCC visibility push(default)

namespace devices {

class Timeline {
public:
    using Action = std::function<void()>;

    // `owner` groups actions so that they can be cancelled together (0: none).
    void schedule(Time at, std::uint64_t owner, Action action);
    std::optional<Time> next() const;
    // The earliest action due at or before `now`, taken off the timeline.
    std::optional<std::pair<Time, Action>> takeDue(Time now);
    void cancel(std::uint64_t owner);
    void clear() { m_Events.clear(); }

private:
    struct Event {
        std::uint64_t owner;
        Action action;
    };
    std::map<std::pair<Time, std::uint64_t>, Event> m_Events;  // by (time, sequence)
    std::uint64_t m_Sequence = 0;
};

}  // namespace devices

#pragma GCC visibility pop
