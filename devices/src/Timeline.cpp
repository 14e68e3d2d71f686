#include "devices/Timeline.h"

namespace devices {

void Timeline::schedule(Time at, std::uint64_t owner, Action action)
{
    m_Events.emplace(std::make_pair(at, m_Sequence++), Event{owner, std::move(action)});
}

std::optional<Time> Timeline::next() const
{
    if (m_Events.empty()) return std::nullopt;
    return m_Events.begin()->first.first;
}

std::optional<std::pair<Time, Timeline::Action>> Timeline::takeDue(Time now)
{
    if (m_Events.empty() || m_Events.begin()->first.first > now) return std::nullopt;
    auto first = m_Events.begin();
    std::pair<Time, Action> due{first->first.first, std::move(first->second.action)};
    m_Events.erase(first);
    return due;
}

void Timeline::cancel(std::uint64_t owner)
{
    for (auto event = m_Events.begin(); event != m_Events.end();) {
        event = event->second.owner == owner ? m_Events.erase(event) : std::next(event);
    }
}

}  // namespace devices
