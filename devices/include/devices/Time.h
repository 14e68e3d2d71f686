// Time on a device's timeline, counted from an epoch its transport chooses
// (the simulated platform's last reset, the monotonic clock's start).
#pragma once

#include <chrono>

namespace devices {

using Duration = std::chrono::nanoseconds;
using Time = std::chrono::nanoseconds;

}  // namespace devices
