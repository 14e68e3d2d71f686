// The device library's stock models, which tests and the example application
// plug on the simulated bus.
#pragma once

#include "devices/StockDevices.h"

namespace sim {

using devices::echo64Model;
using devices::setReport8Model;
using devices::streamModel;

}  // namespace sim
