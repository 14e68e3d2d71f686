/*
 * Gives one time line to both clock kinds: the virtual one stores its time, the real one measures
 * from a movable origin.
 */
#include "Clock.h"

namespace simplatform {

void Clock::use(sim::ClockKind kind)
{
    if (kind == m_Kind) return;
    const sim::Time current = now();
    m_Kind = kind;
    m_VirtualNow = current;
    // At 5 s the origin lands 5 s before steady now, so now() goes on from 5 s.
    m_RealOrigin = Steady::now() - current;
}

void Clock::reset()
{
    m_Kind = sim::ClockKind::Virtual;
    m_VirtualNow = sim::Time{0};
}

sim::Time Clock::now() const
{
    if (m_Kind == sim::ClockKind::Virtual) return m_VirtualNow;
    return std::chrono::duration_cast<sim::Time>(Steady::now() - m_RealOrigin);
}

void Clock::moveTo(sim::Time time)
{
    const sim::Time current = now();
    if (time <= current) return;
    if (m_Kind == sim::ClockKind::Virtual) {
        m_VirtualNow = time;
    } else {
        // An earlier origin makes now() read later: from 2 s to 5 s it moves back by 3 s.
        m_RealOrigin -= time - current;
    }
}

void Clock::sleepUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                       sim::Time deadline) const
{
    if (m_Kind == sim::ClockKind::Virtual) return;
    wake.wait_until(lock, m_RealOrigin + deadline);
}

}  // namespace simplatform
