// What a simulated device does: its reaction to output reports and control
// requests, and the input it produces. Behaviours run on the bus timeline,
// inside whatever platform or control call is processing bus events, with the
// simulation's lock held: they may use their DeviceContext but must not call
// the control functions of Simulation.h or any platform function.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "simplatform/DeviceModel.h"
#include "simplatform/IOKitLib.h"
#include "simplatform/Time.h"

#pragma GCC visibility push(default)

namespace sim {

using Bytes = std::vector<std::uint8_t>;

// One output report as the device receives it.
struct OutputReport {
    enum class Route { InterruptOut, SetReport };
    Route route = Route::InterruptOut;
    std::uint8_t interfaceNumber = 0;
    std::uint8_t endpointNumber = 0;  // the interrupt OUT endpoint; 0 for SET_REPORT
    std::uint8_t reportType = 2;      // SET_REPORT's wValue high byte; 2 (output) otherwise
    std::uint8_t reportId = 0;        // SET_REPORT's wValue low byte; 0 otherwise
    Bytes data;
};

// The setup stage of a control request on the default pipe.
struct ControlSetup {
    std::uint8_t bmRequestType = 0;
    std::uint8_t bRequest = 0;
    std::uint16_t wValue = 0;
    std::uint16_t wIndex = 0;
    std::uint16_t wLength = 0;
};

struct ControlReply {
    IOReturn status = kIOReturnSuccess;
    Bytes data;  // for a device-to-host request: the bytes returned (at most wLength are used)
};

// The device's side of the bus, handed to a behaviour.
class DeviceContext {
public:
    virtual ~DeviceContext() = default;
    // The time of the bus event being processed.
    virtual Time now() const = 0;
    virtual const DeviceModel& model() const = 0;
    // Queues `report` for the interface's first IN endpoint (interrupt or bulk),
    // `after` from now; it is sent as packets of the endpoint's maximum size.
    virtual void sendInput(Bytes report, Duration after = Duration::zero(),
                           std::uint8_t interfaceNumber = 0) = 0;
    // Runs `action` on the timeline `after` from now, unless the device is
    // unplugged or its behaviour replaced first.
    virtual void schedule(Duration after, std::function<void(DeviceContext&)> action) = 0;
};

class DeviceBehaviour {
public:
    virtual ~DeviceBehaviour();
    // When the device is plugged in (or the behaviour set on a plugged device).
    virtual void plugged(DeviceContext& device);
    // Each output report: a WritePipe on an interrupt OUT pipe, or a SET_REPORT.
    virtual void output(DeviceContext& device, const OutputReport& report);
    // A read was armed on an IN endpoint whose queue is empty.
    virtual void inputWanted(DeviceContext& device, std::uint8_t interfaceNumber);
    // Every DeviceRequest. The default passes a HID SET_REPORT addressed to an
    // interface of the device to output() and stalls everything else.
    virtual ControlReply control(DeviceContext& device, const ControlSetup& setup,
                                 const Bytes& data);
};

// Stock behaviours.
std::shared_ptr<DeviceBehaviour> silent();
// Each output report comes back as an input report after `latency` (0 is the
// zero-latency mode), passed through `transform` if given, then resized to
// `inputLength` bytes (zero-padded or cut; 0 keeps the length).
std::shared_ptr<DeviceBehaviour> echo(Duration latency, std::size_t inputLength = 0,
                                      std::function<Bytes(const Bytes&)> transform = {});
// The k-th output report (from 0) is answered by replies[k], every report of
// it after `latency`; output beyond the script gets no answer.
std::shared_ptr<DeviceBehaviour> scriptedReplies(std::vector<std::vector<Bytes>> replies,
                                                 Duration latency);
// Each report at its time after plugging in, whatever the host sends.
std::shared_ptr<DeviceBehaviour> timedReports(std::vector<std::pair<Duration, Bytes>> reports);
// Input reports of `reportLength` bytes every `interval` from plugging in,
// the first after one interval; each starts with a 32-bit little-endian
// sequence number counting from 0. `count` 0 streams without end.
std::shared_ptr<DeviceBehaviour> stream(Duration interval, std::size_t reportLength,
                                        std::uint64_t count = 0);
// Zero-latency stream for benchmarks: a sequence-numbered report is ready
// whenever a read finds the queue empty.
std::shared_ptr<DeviceBehaviour> streamOnDemand(std::size_t reportLength);

// The sequence number at the start of a stream report.
std::uint32_t sequenceNumber(const std::uint8_t* report);

}  // namespace sim

#pragma GCC visibility pop
