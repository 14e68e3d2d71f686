// Time on the simulated bus: nanoseconds since the last reset.
#pragma once

#include "devices/Time.h"

namespace sim {

using devices::Duration;
using devices::Time;

}  // namespace sim
