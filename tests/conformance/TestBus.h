// The test bus: what the conformance suite needs from a back end's harness to
// plug a device of a given shape and behaviour, feed it input, fail its
// transfers, unplug it and let time pass. The suite is written once against
// AIoPipeManager and AIoPipe; each back end links it with a harness that
// defines CreateTestBus over its own platform (the simulated Mac OS X
// platform, umockdev-emulated usbfs devices, ...).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/IoPipeManager.h"
#include "common/SupportedUsbDevices.h"

namespace conformance {

using Bytes = std::vector<std::uint8_t>;
using Duration = std::chrono::nanoseconds;

// How a device takes its output reports.
enum class OutputRoute {
    InterruptOut,  // an interrupt OUT endpoint on interface 0
    SetReport,     // none: HID SET_REPORT requests on the default control pipe
};

// The USB shape of a test device. The interface the library uses is
// interface 0 of configuration 1; a device may carry a second interface,
// which must never get a pipe.
struct DeviceShape {
    std::uint16_t vendorId = static_cast<std::uint16_t>(g_SupportedUsbDevices[0].m_VendorId);
    std::uint16_t productId = static_cast<std::uint16_t>(g_SupportedUsbDevices[0].m_ProductId);
    std::uint8_t configurationValue = 1;  // of the device's only configuration
    bool hasInterruptIn = true;           // endpoint 0x81 on interface 0
    std::uint16_t inputMaxPacketSize = 64;
    OutputRoute route = OutputRoute::InterruptOut;
    std::uint16_t outputMaxPacketSize = 64;  // the interrupt OUT endpoint 0x02, if any
    std::uint16_t controlMaxPacketSize = 64;  // bMaxPacketSize0
    bool hasSecondInterface = false;          // interface 1, with the same endpoints
};

// What a device does with output and when it sends input.
struct Behaviour {
    enum class Kind {
        Silent,  // never sends input of its own (sendInput still works)
        Echo,    // each output report comes back as one input report after `latency`,
                 // resized to the input packet size (zero-padded or cut)
        Stream,  // an input report every `interval`, the first one interval after
                 // plugging; each starts with its 32-bit little-endian sequence
                 // number from 0; `count` reports in all (0: without end)
    };
    Kind kind = Kind::Silent;
    Duration latency{};
    Duration interval{};
    std::uint64_t count = 0;
};

using DeviceHandle = int;

// One output report as the device received it.
struct ReceivedOutput {
    OutputRoute route = OutputRoute::InterruptOut;
    // The SET_REPORT request's setup fields; zero for interrupt OUT.
    std::uint8_t bmRequestType = 0;
    std::uint8_t bRequest = 0;
    std::uint16_t wValue = 0;
    std::uint16_t wIndex = 0;
    std::uint16_t wLength = 0;
    Bytes data;
};

class TestBus {
public:
    virtual ~TestBus() = default;

    // A new manager of the back end under test. The bus outlives it.
    virtual std::unique_ptr<AIoPipeManager> createManager() = 0;

    // Plugs a device in now; the next enumeration finds it.
    virtual DeviceHandle plug(const DeviceShape& shape, const Behaviour& behaviour) = 0;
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

    // What the back end has not given back (claims, opens, transfers in
    // flight, run-loop sources, references) and every misuse the platform
    // saw, one per line; "" when clean. Called with no manager or pipe alive.
    virtual std::string leftovers() = 0;
};

// Defined by each back end's harness.
std::unique_ptr<TestBus> CreateTestBus();

}  // namespace conformance
