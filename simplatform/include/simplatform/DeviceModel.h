// A simulated device is described by the device library's description:
// identifiers, the active configuration, the control pipe, the interfaces
// with their endpoints, its strings and its input buffer. On the bus, the
// interface's endpoints are its pipes: pipe index i (1..N) is
// endpoints[i - 1], index 0 the device's default control pipe.
#pragma once

#include "devices/Description.h"

namespace sim {

using DeviceModel = devices::Description;
using devices::Direction;
using devices::Endpoint;
using devices::Interface;
using devices::InterfaceClass;
using devices::Strings;
using devices::TransferType;
using devices::bulkIn;
using devices::bulkOut;
using devices::interruptIn;
using devices::interruptOut;

}  // namespace sim
