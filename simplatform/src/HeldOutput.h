// A device that refuses output (NAKs it) keeps the host's synchronous
// transfers waiting, as the platform's WritePipe and DeviceRequest wait: with
// no time limit, while bus time goes on and the bus's other events happen.
// Completions that fall due meanwhile wait on their sources; the waiting
// thread runs none of them.
#pragma once

#include "PlatformCall.h"
#include "simplatform/Simulation.h"

namespace simplatform {

class UserClient;

// Waits inside `call` until the device takes output: kIOReturnSuccess then;
// kIOReturnNotResponding if the device goes first; kIOReturnAborted if
// `client` is closed (or released) first, from another thread.
IOReturn waitUntilOutputTaken(PlatformCall& call, sim::DeviceId device, const UserClient& client);

}  // namespace simplatform
