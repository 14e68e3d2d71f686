// One emulated USB device as the kernel's usbfs driver presents it to the
// host: URBs submitted, completed and reaped, interfaces claimed and released,
// kernel drivers bound and unbound, the device gone on unplug. The device's
// own side (its behaviour, the input it queues, the faults it is told to
// show) runs lazily: advance() lets it act up to a given time.
//
// Not thread-safe: the bus calls it under its lock.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/linux/usbfs/DeviceProfile.h"

namespace usbfs {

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

class EmulatedDevice {
public:
    EmulatedDevice(const DeviceProfile& profile, const Behaviour& behaviour,
                   Clock::time_point pluggedAt);

    const DeviceProfile& profile() const { return m_profile; }

    // usbfs operations of one client. Each answers 0 or a positive errno.
    int submit(Urb urb);
    std::optional<Urb> reap(ClientId client);
    bool hasReapable(ClientId client) const;
    int discard(ClientId client, std::uint64_t address);
    int claim(ClientId client, unsigned interface);
    // Whether a claim failed because another client holds the interface.
    bool claimedByOther(ClientId client, unsigned interface) const;
    int release(ClientId client, unsigned interface);
    int disconnectAndClaim(ClientId client, unsigned interface, unsigned flags,
                           const std::string& driver);
    int driverOf(unsigned interface, std::string& o_name) const;
    int disconnectDriver(unsigned interface);
    // USBDEVFS_CONNECT: binds the kernel driver that matches, if any; the
    // ioctl's result is 1 when one was bound, 0 otherwise.
    int connectDriver(unsigned interface, int& o_result);
    int setConfiguration(unsigned value);
    // The client's file was closed: its claims go, its URBs are killed.
    void close(ClientId client);

    // The device goes: every URB in flight is given back with -ESHUTDOWN;
    // later calls fail with ENODEV, as on a real kernel.
    void unplug();
    bool isGone() const { return m_isGone; }

    // The device's side.
    void sendInput(const Bytes& report);
    void failNextInputTransfer();
    void failOutput(int nth);
    const std::vector<ReceivedOutput>& outputs() const { return m_outputs; }
    void setInputQueueLimit(std::size_t reports) { m_queueLimit = reports; }
    std::uint64_t droppedInputReports() const { return m_dropped; }
    std::size_t queuedInputReports() const { return m_inputQueue.size(); }
    std::string driverName(unsigned interface) const;
    void advance(Clock::time_point now);
    std::optional<Clock::time_point> nextEventTime() const;

    // What the host has not given back (claims, URBs, drivers left
    // detached) and each misuse seen, one line each.
    std::vector<std::string> leftovers() const;

private:
    enum class Driver { None, Hid, Usbfs };
    struct InterfaceState {
        const Interface* interface;
        Driver driver;
        ClientId owner;  // for Driver::Usbfs
    };

    static const char* nameOf(Driver driver);
    InterfaceState* findInterface(unsigned number);
    const InterfaceState* findInterface(unsigned number) const;
    const Endpoint* findEndpoint(std::uint8_t address, const InterfaceState** o_interface) const;
    int submitControl(Urb& urb);
    void takeOutput(OutputRoute route, const Urb& urb, std::size_t offset, std::size_t size,
                    int& o_status);
    bool overlapsInFlight(const Urb& urb) const;
    void queueInput(Bytes report);
    void deliverInput();
    void complete(std::list<Urb>::iterator urb, int status);
    void misuse(const std::string& what);

    const DeviceProfile m_profile;
    const Behaviour m_behaviour;
    const Clock::time_point m_pluggedAt;
    const Endpoint* m_inputEndpoint;  // interface 0's first interrupt IN endpoint
    std::vector<InterfaceState> m_interfaces;
    bool m_isGone = false;

    std::list<Urb> m_inFlight;  // in submission order
    std::map<ClientId, std::deque<Urb>> m_reapable;

    std::deque<Bytes> m_inputQueue;
    std::size_t m_frontOffset = 0;  // bytes of the front report already sent
    std::size_t m_queueLimit = 4096;
    std::uint64_t m_dropped = 0;
    std::multimap<Clock::time_point, Bytes> m_replies;  // echoes not sent yet
    std::uint64_t m_streamSent = 0;
    int m_failNextInput = 0;
    int m_outputsUntilFailure = 0;  // 0: none planned
    std::vector<ReceivedOutput> m_outputs;
    std::vector<std::string> m_misuses;
};

}  // namespace usbfs
