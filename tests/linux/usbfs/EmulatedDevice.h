// One emulated USB device as the kernel's usbfs driver presents it to the
// host: URBs submitted, completed and reaped, interfaces claimed and released,
// kernel drivers bound and unbound, the device gone on unplug. The device's
// own side is a behaviour of the device library, with a probe around it that
// keeps the output it takes; it runs lazily on the real clock: advance()
// lets the device act up to a given time, and every host request advances it
// to now first.
//
// Not thread-safe: the bus calls it under its lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/Behaviour.h"
#include "devices/Description.h"
#include "devices/InputBuffer.h"
#include "devices/Probe.h"
#include "devices/Timeline.h"

namespace usbfs {

using devices::Bytes;
using Clock = std::chrono::steady_clock;
using Duration = std::chrono::nanoseconds;

// The host's open file of the device node.
using ClientId = const void*;

struct Urb {
    ClientId client = nullptr;
    std::uint64_t address = 0;  // of the urb struct, in the host's memory
    std::uint8_t type = 0;      // USBDEVFS_URB_TYPE_*
    std::uint8_t endpoint = 0;
    std::uint64_t buffer = 0;  // in the host's memory
    int length = 0;
    // OUT: the bytes sent; control: the setup packet, then the data stage;
    // IN: what has arrived so far.
    Bytes data;
    int status = 0;  // 0 or a negative errno, as usbfs reports it
    int actualLength = 0;
    // Whether reaping copies `data` back into the host's buffer: for IN
    // transfers and device-to-host control requests.
    bool returnsData() const;
};

class EmulatedDevice final : public devices::Context {
public:
    // `unplugAt` asks the bus to unplug the device at a time, for the
    // behaviour; it is called with the bus's lock held.
    EmulatedDevice(const devices::Description& description, std::shared_ptr<devices::Behaviour> behaviour,
                   std::function<void(Clock::time_point)> unplugAt);

    // The device's node is there: its behaviour starts, from now.
    void start();

    // usbfs operations of one client. Each answers 0 or a positive errno.
    int submit(Urb urb);
    std::optional<Urb> reap(ClientId client);
    bool hasReapable(ClientId client) const;
    int discard(ClientId client, std::uint64_t address);
    int claim(ClientId client, unsigned interface);
    // Whether a claim failed because another client holds the interface.
    bool claimedByOther(ClientId client, unsigned interface) const;
    int release(ClientId client, unsigned interface);
    int disconnectAndClaim(ClientId client, unsigned interface, unsigned flags, const std::string& driver);
    int driverOf(unsigned interface, std::string& o_name) const;
    int disconnectDriver(unsigned interface);
    // USBDEVFS_CONNECT: binds the kernel driver that matches, if any; the
    // ioctl's result is 1 when one was bound, 0 otherwise.
    int connectDriver(unsigned interface, int& o_result);
    int setConfiguration(unsigned value);
    // The client's file was closed: its claims go, its URBs are killed.
    void close(ClientId client);

    // The device is taken off the bus: every URB in flight is given back
    // with -ESHUTDOWN; later calls fail with ENODEV, as on a real kernel.
    void remove();
    bool isGone() const { return m_isGone; }

    // The device's side, as its behaviour and the bus's controls reach it.
    devices::Time now() const override { return m_now; }
    const devices::Description& description() const override { return m_description; }
    void sendInput(Bytes report, devices::Duration after = devices::Duration::zero(),
                   std::uint8_t interfaceNumber = 0) override;
    void schedule(devices::Duration after, std::function<void(devices::Context&)> action) override;
    void failInputTransfer(std::uint8_t interfaceNumber = 0) override;
    void unplug(devices::Duration after = devices::Duration::zero()) override;

    devices::Probe& probe() { return *m_probe; }
    void setInputQueueLimit(std::size_t reports);
    std::uint64_t droppedInputReports() const;
    std::size_t queuedInputReports() const;
    std::string driverName(unsigned interface) const;
    void advance(Clock::time_point now);
    std::optional<Clock::time_point> nextEventTime() const;

    // What the host has not given back (claims, URBs, drivers left
    // detached) and each misuse seen, one line each.
    std::vector<std::string> leftovers() const;

private:
    enum class Driver { None, Hid, Usbfs };
    struct InterfaceState {
        const devices::Interface* interface;
        Driver driver;
        ClientId owner;  // for Driver::Usbfs
    };
    // An interface's input endpoint and the reports it holds for the host.
    struct InputEndpoint {
        std::uint8_t interfaceNumber;
        const devices::Endpoint* endpoint;
        devices::InputBuffer buffer;
        int failNext = 0;  // IN transfers to end with -EPROTO when they start
    };

    static const char* nameOf(Driver driver);
    InterfaceState* findInterface(unsigned number);
    const InterfaceState* findInterface(unsigned number) const;
    const devices::Endpoint* findEndpoint(std::uint8_t address, const InterfaceState** o_interface) const;
    InputEndpoint* inputOf(std::uint8_t interfaceNumber);
    InputEndpoint* inputAt(std::uint8_t address);
    // Claims the interface for a request that names it, as usbfs does for a
    // client that did not: 0, or EBUSY if another driver or client holds it.
    int requireClaim(InterfaceState& interface, ClientId client, const char* use);
    int submitControl(Urb& urb);
    int controlStatus(Urb& urb, const devices::ControlSetup& setup);
    bool overlapsInFlight(const Urb& urb) const;
    void deliverInput(InputEndpoint& input);
    void complete(std::list<Urb>::iterator urb, int status);
    void misuse(const std::string& what);

    const devices::Description m_description;
    const std::shared_ptr<devices::Probe> m_probe;
    const std::function<void(Clock::time_point)> m_unplugAt;
    std::vector<InterfaceState> m_interfaces;
    std::vector<InputEndpoint> m_inputs;
    devices::Timeline m_timeline;
    devices::Time m_now{};
    bool m_isGone = false;

    std::list<Urb> m_inFlight;  // in submission order
    std::map<ClientId, std::deque<Urb>> m_reapable;
    std::vector<std::string> m_misuses;
};

}  // namespace usbfs
