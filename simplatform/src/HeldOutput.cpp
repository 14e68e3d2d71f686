#include "HeldOutput.h"

#include <algorithm>

namespace simplatform {

IOReturn waitUntilOutputTaken(PlatformCall& call, sim::DeviceId id, const std::function<bool()>& stillWaiting,
                              std::optional<sim::Time> limit)
{
    Platform& platform = call.platform;
    for (;;) {
        // Found again each time: an unplug or a reset from another thread
        // removes the device, a release there may free the caller's object.
        const SimDevice* device = platform.bus.find(id);
        if (device == nullptr) return kIOReturnNotResponding;
        if (!stillWaiting()) return kIOReturnAborted;
        // Output the device takes just as the limit runs out comes too late.
        if (limit && platform.clock.now() >= *limit) return kIOUSBTransactionTimeout;
        const sim::Time heldUntil = device->outputHeldUntil;
        if (platform.clock.now() >= heldUntil) return kIOReturnSuccess;

        std::optional<sim::Time> wakeAt = limit;
        for (std::optional<sim::Time> candidate :
             {heldUntil != sim::Time::max() ? std::optional<sim::Time>(heldUntil) : std::nullopt,
              platform.timeline.next()}) {
            if (candidate) wakeAt = wakeAt ? std::min(*wakeAt, *candidate) : *candidate;
        }
        if (!wakeAt) {
            // Nothing on the bus can end the wait; only another thread can.
            platform.wake.wait(call.lock);
        } else if (platform.clock.kind() == sim::ClockKind::Virtual) {
            platform.advanceTo(*wakeAt);
        } else {
            platform.clock.sleepUntil(call.lock, platform.wake, *wakeAt);
            platform.runDueEvents();
        }
    }
}

}  // namespace simplatform
