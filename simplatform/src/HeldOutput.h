// A device that refuses output (NAKs it) keeps the host's synchronous
// transfers waiting, as the platform's WritePipe, DeviceRequest and
// IOHIDDeviceSetReport wait: while bus time goes on and the bus's other
// events happen, until the device takes the output or the transfer's own
// limit, if it has one, runs out. Completions that fall due meanwhile wait on
// their sources; the waiting thread runs none of them.
#pragma once

#include <functional>
#include <optional>

#include "PlatformCall.h"
#include "simplatform/Simulation.h"

namespace simplatform {

// Waits inside `call` until the device takes output: kIOReturnSuccess then;
// kIOReturnNotResponding if the device goes first; kIOReturnAborted once
// `stillWaiting` (asked under the lock) answers false, when another thread
// closes or releases the caller's object; kIOUSBTransactionTimeout at `limit`.
IOReturn waitUntilOutputTaken(PlatformCall& call, sim::DeviceId device, const std::function<bool()>& stillWaiting,
                              std::optional<sim::Time> limit = std::nullopt);

}  // namespace simplatform
