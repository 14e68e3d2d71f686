/*
 * Keeps pending actions in a map keyed by time and a rising sequence number, so the first entry is
 * the earliest and equal times keep scheduling order. Nothing is run here: takeDue hands the
 * action to its caller.
 */
#include "Timeline.h"

namespace simplatform {

void Timeline::schedule(sim::Time at, std::uint64_t owner, Action action)
{
    m_Events.emplace(std::make_pair(at, m_Sequence++), Event{owner, std::move(action)});
}

std::optional<sim::Time> Timeline::next() const
{
    if (m_Events.empty()) return std::nullopt;
    return m_Events.begin()->first.first;
}

std::optional<std::pair<sim::Time, Timeline::Action>> Timeline::takeDue(sim::Time now)
{
    if (m_Events.empty() || m_Events.begin()->first.first > now) return std::nullopt;
    auto first = m_Events.begin();
    // Moved out first, because the erase destroys the stored event.
    std::pair<sim::Time, Action> due{first->first.first, std::move(first->second.action)};
    m_Events.erase(first);
    return due;
}

void Timeline::cancel(std::uint64_t owner)
{
    for (auto event = m_Events.begin(); event != m_Events.end();) {
        event = event->second.owner == owner ? m_Events.erase(event) : std::next(event);
    }
}

}  // namespace simplatform
