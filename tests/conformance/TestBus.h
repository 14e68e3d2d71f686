// The test bus: what the conformance suite needs from a back end's harness to
// plug a device of the device library, feed it input, fail its transfers,
// unplug it and let time pass. The suite is written once against
// AIoPipeManager and AIoPipe; each back end links it with a harness that
// defines CreateTestBus over its own platform (the simulated Mac OS X
// platform, umockdev-emulated usbfs devices, ...), and BackEndPipeStates
// (PipeStates.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/IoPipeManager.h"
#include "devices/Behaviour.h"
#include "devices/Description.h"

namespace conformance {

using devices::Bytes;
using devices::OutputRoute;
using Duration = std::chrono::nanoseconds;

using DeviceHandle = int;

// One output report as the device received it, with the setup fields of the
// SET_REPORT that carried it.
using ReceivedOutput = devices::OutputReport;

class TestBus {
public:
    virtual ~TestBus() = default;

    // A new manager of the back end under test. The bus outlives it.
    virtual std::unique_ptr<AIoPipeManager> createManager() = 0;

    // Plugs a device in now; the next enumeration finds it.
    virtual DeviceHandle plug(const devices::Description& device,
                              std::shared_ptr<devices::Behaviour> behaviour) = 0;
    // The device goes: transfers in flight fail, later ones fail at once.
    virtual void unplug(DeviceHandle device) = 0;
    // The same, `after` from now, while the caller is inside a pipe call.
    virtual void unplugAfter(DeviceHandle device, Duration after) = 0;

    // An input report the device sends now on interface 0's interrupt IN
    // endpoint (queued until the host reads).
    virtual void sendInput(DeviceHandle device, const Bytes& report) = 0;
    // The next IN transfer the host starts on the device ends in an error.
    virtual void failNextInputTransfer(DeviceHandle device) = 0;
    // The device refuses (stalls) the `nth` output report from now on, 1 = the
    // next. A refused report is not among outputsReceived.
    virtual void failOutput(DeviceHandle device, int nth) = 0;
    // Every output report the device has received, in order.
    virtual std::vector<ReceivedOutput> outputsReceived(DeviceHandle device) = 0;

    // Time as the back end sees it: virtual on the simulated platform, where
    // a wait jumps to its end, real elsewhere.
    virtual Duration now() = 0;
    virtual void passTime(Duration duration) = 0;
    // How far a measured wait may lie beyond its limit: 0 on a virtual clock;
    // on a real clock enough for a loaded machine (a second or more), so
    // that only a hang goes beyond it.
    virtual Duration timingTolerance() = 0;
    // How long input may take to reach a host that reads it: 0 where it does
    // at once (a virtual clock, an emulation that answers in the host's own
    // call); on a real bus a bound for a loaded machine. A stream that long
    // without a packet has run dry.
    virtual Duration inputDelay() { return Duration::zero(); }

    // What the back end has not given back (claims, opens, transfers in
    // flight, run-loop sources, references) and every misuse the platform
    // saw, one per line; "" when clean. Called with no manager or pipe alive.
    virtual std::string leftovers() = 0;
};

// Defined by each back end's harness.
std::unique_ptr<TestBus> CreateTestBus();

}  // namespace conformance
