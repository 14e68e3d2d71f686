// What a device does: its answer to each output report and control request,
// and the input it produces. A behaviour sees only the Context its transport
// hands it, never the transport, so the same behaviour runs on the simulated
// platform's virtual timeline, in the usbfs emulation and in a gadget device.
// A transport calls a device's behaviour from one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "devices/Description.h"
#include "devices/Time.h"

#pragma GCC visibility push(default)

namespace devices {

using Bytes = std::vector<std::uint8_t>;

// How a device takes its output reports: on an interrupt OUT endpoint, or as
// HID SET_REPORT requests on the default control pipe.
enum class OutputRoute { InterruptOut, SetReport };

// The setup stage of a control request on the default pipe.
struct ControlSetup {
    std::uint8_t bmRequestType = 0;
    std::uint8_t bRequest = 0;
    std::uint16_t wValue = 0;
    std::uint16_t wIndex = 0;
    std::uint16_t wLength = 0;
};

// A HID SET_REPORT request: host to device, class, to an interface.
bool isSetReport(const ControlSetup& setup);

// One output report as the device receives it.
struct OutputReport {
    using Route = OutputRoute;
    Route route = Route::InterruptOut;
    std::uint8_t interfaceNumber = 0;
    std::uint8_t endpointNumber = 0;  // the interrupt OUT endpoint; 0 for SET_REPORT
    ControlSetup setup;               // the SET_REPORT that carried it; zero for interrupt OUT
    Bytes data;

    // SET_REPORT's report type and id (wValue's high and low byte); an
    // interrupt OUT report is output report 0.
    std::uint8_t reportType() const;
    std::uint8_t reportId() const;
};

// The device's answer to an output transfer: taken, or refused with a stall.
enum class Handshake { Ack, Stall };

struct ControlReply {
    Handshake handshake = Handshake::Ack;
    Bytes data;  // for a device-to-host request: the bytes returned (at most wLength are used)
};

// The device's side of the bus, as its transport hands it to the behaviour.
class Context {
public:
    virtual ~Context();
    // The time of the event being run, on the device's timeline.
    virtual Time now() const = 0;
    virtual const Description& description() const = 0;
    // Input on the interface's input endpoint, `after` from now. It waits in
    // the device's input buffer until the host reads, and travels as packets
    // of the endpoint's maximum size.
    virtual void sendInput(Bytes report, Duration after = Duration::zero(), std::uint8_t interfaceNumber = 0) = 0;
    // Runs `action` `after` from now, unless the device goes or its
    // behaviour is replaced first.
    virtual void schedule(Duration after, std::function<void(Context&)> action) = 0;
    // The IN transfer in flight on the interface's input endpoint, or the
    // next one the host starts, ends in an error.
    virtual void failInputTransfer(std::uint8_t interfaceNumber = 0) = 0;
    // The device goes, `after` from now, as when it is unplugged.
    virtual void unplug(Duration after = Duration::zero()) = 0;
};

class Behaviour {
public:
    virtual ~Behaviour();
    // When the device is plugged in (or the behaviour set on a plugged device).
    virtual void plugged(Context& device);
    // Each output report: on an interrupt OUT endpoint, or a SET_REPORT.
    virtual Handshake output(Context& device, const OutputReport& report);
    // A read wants input on the interface's input endpoint, and the device
    // holds none.
    virtual void inputWanted(Context& device, std::uint8_t interfaceNumber);
    // Every control request the transport does not answer itself. This one
    // passes a HID SET_REPORT addressed to an interface of the device to
    // output() and stalls everything else.
    virtual ControlReply control(Context& device, const ControlSetup& setup, const Bytes& data);
};

}  // namespace devices

#pragma GCC visibility pop
