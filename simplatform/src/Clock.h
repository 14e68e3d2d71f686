// The simulation's clock: virtual (time moves only when told to) or real
// (steady time, sleeping waits).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "simplatform/Simulation.h"

namespace simplatform {

class Clock {
public:
    sim::ClockKind kind() const { return m_Kind; }
    // Switches kind, keeping the current time.
    void use(sim::ClockKind kind);
    // Virtual, at 0.
    void reset();
    sim::Time now() const;
    // Moves time forward to `time` (never back): the virtual clock is set, the
    // real one jumps.
    void moveTo(sim::Time time);
    // Real clock: sleeps until `deadline` or until `wake` is notified. Virtual
    // clock: returns at once; the caller moves time itself.
    void sleepUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                    sim::Time deadline) const;

private:
    using Steady = std::chrono::steady_clock;
    sim::ClockKind m_Kind = sim::ClockKind::Virtual;
    sim::Time m_VirtualNow{0};
    Steady::time_point m_RealOrigin = Steady::now();  // real time 0
};

}  // namespace simplatform
