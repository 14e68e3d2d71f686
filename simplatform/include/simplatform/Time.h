// Time on the simulated bus: nanoseconds since the last reset.
#pragma once

#include <chrono>

namespace sim {

using Duration = std::chrono::nanoseconds;
using Time = std::chrono::nanoseconds;

}  // namespace sim
