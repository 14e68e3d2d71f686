#include "HeldOutput.h"

#include <algorithm>
#include <optional>

#include "UserClient.h"

namespace simplatform {

IOReturn waitUntilOutputTaken(PlatformCall& call, sim::DeviceId id, const UserClient& client)
{
    Platform& platform = call.platform;
    const void* clientAddress = client.address();
    for (;;) {
        // Both found again each time: an unplug or a reset from another thread
        // removes the device, a release there may free the client.
        const SimDevice* device = platform.bus.find(id);
        if (device == nullptr) return kIOReturnNotResponding;
        const auto* waiting = platform.objects.find<UserClient>(clientAddress);
        if (waiting == nullptr || !waiting->open) return kIOReturnAborted;
        const sim::Time heldUntil = device->outputHeldUntil;
        if (platform.clock.now() >= heldUntil) return kIOReturnSuccess;

        std::optional<sim::Time> wakeAt;
        if (heldUntil != sim::Time::max()) wakeAt = heldUntil;
        if (std::optional<sim::Time> next = platform.timeline.next()) {
            wakeAt = wakeAt ? std::min(*wakeAt, *next) : *next;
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
