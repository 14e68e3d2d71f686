// What a simulated device does is a behaviour of the device library. On the
// simulated platform behaviours run on the bus timeline, inside whatever
// platform or control call is processing bus events, with the simulation's
// lock held: they may use their device context but must not call the control
// functions of Simulation.h or any platform function. A stall becomes
// kIOUSBPipeStalled.
#pragma once

#include "devices/Behaviour.h"
#include "devices/Behaviours.h"
#include "devices/Probe.h"
#include "simplatform/DeviceModel.h"
#include "simplatform/Time.h"

namespace sim {

using devices::Bytes;
using devices::ControlReply;
using devices::ControlSetup;
using devices::Handshake;
using devices::OutputReport;
using devices::Probe;
using DeviceBehaviour = devices::Behaviour;
using DeviceContext = devices::Context;

using devices::echo;
using devices::failingInput;
using devices::refusingOutput;
using devices::scriptedReplies;
using devices::sequenceNumber;
using devices::silent;
using devices::stream;
using devices::streamOnDemand;
using devices::timedReports;
using devices::unplugging;

}  // namespace sim
