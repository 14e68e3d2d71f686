/*
 * Models one USB device as usbfs shows it to a host: who holds each interface, which URBs are in
 * flight, what is sent and received. submit() puts an accepted URB in m_inFlight, complete() moves
 * it to its client's queue in m_reapable, and reap() hands it out. Input passes through
 * m_inputQueue to waiting IN URBs; timed input appears only when advance() runs. Refusals are
 * positive errno values, while an URB's status is 0 or negative. Host mistakes are noted for
 * leftovers(), not thrown. Nothing here locks, so callers must serialise their calls.
 */
#include "tests/linux/usbfs/EmulatedDevice.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "tests/linux/usbfs/Descriptors.h"

namespace usbfs {
namespace {

constexpr std::size_t kSetupSize = 8;
constexpr std::uint8_t kSetReportRequestType = 0x21;  // host to device, class, interface
constexpr std::uint8_t kSetReport = 9;
constexpr std::uint8_t kGetDescriptor = 6;

std::string hex(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

}  // namespace

// Bit 7 marks the direction towards the host. For a control URB it is in the first setup byte,
// since endpoint 0 serves both ways; otherwise it is in the endpoint address, so 0x81 gives true
// and 0x01 false.
bool Urb::returnsData() const
{
    if (type == USBDEVFS_URB_TYPE_CONTROL)
        return !data.empty() && (data[0] & 0x80) != 0;
    return (endpoint & 0x80) != 0;
}

EmulatedDevice::EmulatedDevice(const DeviceProfile& profile, const Behaviour& behaviour,
                               Clock::time_point pluggedAt)
    : m_profile(profile), m_behaviour(behaviour), m_pluggedAt(pluggedAt), m_inputEndpoint(nullptr)
{
    for (const Interface& interface : m_profile.interfaces) {
        // The HID driver claims every HID interface as the device appears.
        const Driver driver = interface.interfaceClass == kHidClass ? Driver::Hid : Driver::None;
        // The state keeps a pointer into m_profile, as m_inputEndpoint does, so the profile's
        // interfaces must not change after construction.
        m_interfaces.push_back(InterfaceState{&interface, driver, nullptr});
        if (interface.number != 0 || m_inputEndpoint != nullptr)
            continue;
        // Only the first interrupt IN endpoint of interface 0 carries input. Without one
        // m_inputEndpoint stays null and queued reports are not delivered.
        for (const Endpoint& endpoint : interface.endpoints) {
            if (endpoint.isIn() && endpoint.type == kInterrupt) {
                m_inputEndpoint = &endpoint;
                break;
            }
        }
    }
}

// Callers rule out Driver::None first, because it would come out as "usbfs".
const char* EmulatedDevice::nameOf(Driver driver)
{
    return driver == Driver::Hid ? "usbhid" : "usbfs";
}

EmulatedDevice::InterfaceState* EmulatedDevice::findInterface(unsigned number)
{
    for (InterfaceState& state : m_interfaces) {
        if (state.interface->number == number)
            return &state;
    }
    return nullptr;
}

const EmulatedDevice::InterfaceState* EmulatedDevice::findInterface(unsigned number) const
{
    return const_cast<EmulatedDevice*>(this)->findInterface(number);
}

// o_interface is written only when the endpoint is found.
const Endpoint* EmulatedDevice::findEndpoint(std::uint8_t address,
                                             const InterfaceState** o_interface) const
{
    for (const InterfaceState& state : m_interfaces) {
        for (const Endpoint& endpoint : state.interface->endpoints) {
            if (endpoint.address == address) {
                *o_interface = &state;
                return &endpoint;
            }
        }
    }
    return nullptr;
}

// An error returned here means the URB was refused and will not be reaped. After 0 the outcome is
// in the URB's status: an OUT URB completes within this call, an IN URB when input or a fault ends
// it.
int EmulatedDevice::submit(Urb urb)
{
    if (m_isGone)
        return ENODEV;
    if (urb.length < 0)
        return EINVAL;
    if (urb.type == USBDEVFS_URB_TYPE_CONTROL)
        return submitControl(urb);
    if (urb.type != USBDEVFS_URB_TYPE_INTERRUPT && urb.type != USBDEVFS_URB_TYPE_BULK)
        return EINVAL;

    const InterfaceState* interface = nullptr;
    const Endpoint* endpoint = findEndpoint(urb.endpoint, &interface);
    if (endpoint == nullptr) {
        misuse("URB for endpoint " + hex(urb.endpoint) + ", which the device does not have");
        return ENOENT;
    }
    // usbfs claims the interface on first use, with a warning in the kernel log.
    if (interface->driver == Driver::None) {
        misuse("URB on interface " + std::to_string(interface->interface->number) +
               " before claiming it");
        // Recording the owner lets this client's next URB pass without another misuse, and lets
        // close() free the interface.
        const_cast<InterfaceState*>(interface)->driver = Driver::Usbfs;
        const_cast<InterfaceState*>(interface)->owner = urb.client;
    } else if (interface->driver != Driver::Usbfs || interface->owner != urb.client) {
        return EBUSY;
    }

    if (!endpoint->isIn()) {
        int status = 0;
        // Must run before the URB is moved into the list, as it reads the data. There is no setup
        // packet here, so the report starts at offset 0.
        takeOutput(OutputRoute::InterruptOut, urb, 0, urb.data.size(), status);
        m_inFlight.push_back(std::move(urb));
        complete(std::prev(m_inFlight.end()), status);
        return 0;
    }

    // Checked before the URB joins m_inFlight, where it would overlap itself.
    if (overlapsInFlight(urb))
        misuse("two URBs in flight share buffer bytes");
    // From here on data collects what the device sends; its size against urb.length tells the room
    // left.
    urb.data.clear();
    m_inFlight.push_back(std::move(urb));
    // A fault armed while no transfer was waiting hits this one; queued reports stay for the next
    // URB.
    if (endpoint == m_inputEndpoint && m_failNextInput > 0) {
        --m_failNextInput;
        complete(std::prev(m_inFlight.end()), -EPROTO);
        return 0;
    }
    // Reports already queued may complete the URB at once.
    deliverInput();
    return 0;
}

int EmulatedDevice::submitControl(Urb& urb)
{
    if (urb.endpoint != 0 || urb.data.size() < kSetupSize)
        return EINVAL;
    const std::uint8_t requestType = urb.data[0];
    const std::uint8_t request = urb.data[1];
    // The setup fields are little-endian: 0x40 and 0x00 in bytes 6 and 7 make a length of 64.
    const unsigned value = urb.data[2] | (urb.data[3] << 8);
    const unsigned index = urb.data[4] | (urb.data[5] << 8);
    const std::size_t length = urb.data[6] | (urb.data[7] << 8);
    // The data stage has to fit behind the setup packet: an URB of 72 bytes allows at most 72 - 8
    // = 64.
    if (length > static_cast<std::size_t>(urb.length) - kSetupSize)
        return EINVAL;

    int status = -EPIPE;  // a request the device does not know is stalled
    if (requestType == kSetReportRequestType && request == kSetReport) {
        InterfaceState* interface = findInterface(index & 0xFF);
        if (interface == nullptr)
            return ENOENT;
        if (interface->driver == Driver::None) {
            misuse("SET_REPORT to interface " + std::to_string(index & 0xFF) + " before claiming it");
            interface->driver = Driver::Usbfs;
            interface->owner = urb.client;
        } else if (interface->driver != Driver::Usbfs || interface->owner != urb.client) {
            return EBUSY;
        }
        takeOutput(OutputRoute::SetReport, urb, kSetupSize, length, status);
        // complete() counts the bytes behind the setup packet as transferred, so the buffer is cut
        // to the length the setup announced.
        urb.data.resize(kSetupSize + length);
    } else if (requestType == 0x80 && request == kGetDescriptor) {
        Bytes descriptor;
        // The high byte of wValue is the descriptor type: 0x0100 asks for the device descriptor,
        // 0x0200 for the configuration. Other types leave the descriptor empty and the request
        // stalled.
        if (value >> 8 == 1)
            descriptor = deviceDescriptor(m_profile);
        else if (value >> 8 == 2)
            descriptor = configurationDescriptor(m_profile);
        if (!descriptor.empty()) {
            // The host may ask for just the start: of a 34-byte configuration, a length of 9
            // returns 9 bytes and a length of 255 returns 34.
            descriptor.resize(std::min(descriptor.size(), length));
            urb.data.resize(kSetupSize);
            urb.data.insert(urb.data.end(), descriptor.begin(), descriptor.end());
            status = 0;
        }
    }
    // With only the setup packet left, complete() reports 0 bytes transferred.
    if (status != 0)
        urb.data.resize(kSetupSize);
    // A stalled request is still an accepted URB; the host learns of the stall when it reaps it.
    m_inFlight.push_back(std::move(urb));
    complete(std::prev(m_inFlight.end()), status);
    return 0;
}

void EmulatedDevice::takeOutput(OutputRoute route, const Urb& urb, std::size_t offset,
                                std::size_t size, int& o_status)
{
    // From 2, the first report lowers the counter to 1 and is taken; the second lowers it to 0 and
    // is stalled, neither recorded nor echoed. At 0 the fault is spent and the first test keeps
    // the counter from going lower.
    if (m_outputsUntilFailure > 0 && --m_outputsUntilFailure == 0) {
        o_status = -EPIPE;
        return;
    }
    ReceivedOutput output;
    output.route = route;
    if (route == OutputRoute::SetReport) {
        output.bmRequestType = urb.data[0];
        output.bRequest = urb.data[1];
        output.wValue = static_cast<std::uint16_t>(urb.data[2] | (urb.data[3] << 8));
        output.wIndex = static_cast<std::uint16_t>(urb.data[4] | (urb.data[5] << 8));
        output.wLength = static_cast<std::uint16_t>(urb.data[6] | (urb.data[7] << 8));
    }
    const auto first = urb.data.begin() + static_cast<std::ptrdiff_t>(offset);
    output.data.assign(first, first + static_cast<std::ptrdiff_t>(size));
    if (m_behaviour.kind == Behaviour::Kind::Echo) {
        Bytes reply = output.data;
        // Cut or padded with zeros to the fixed length: a 3-byte output with a reportLength of 8
        // gains 5 zeros.
        reply.resize(m_behaviour.reportLength);
        m_replies.emplace(Clock::now() + m_behaviour.latency, std::move(reply));
        // With a latency of zero the reply is already due, and can complete a waiting IN URB
        // within this call.
        advance(Clock::now());
    }
    m_outputs.push_back(std::move(output));
    o_status = 0;
}

// Treats buffers as half-open ranges: 64 bytes at 1000 and 64 at 1064 only touch, while a start at
// 1063 overlaps. Empty buffers and those of different clients never clash.
bool EmulatedDevice::overlapsInFlight(const Urb& urb) const
{
    for (const Urb& other : m_inFlight) {
        if (other.client == urb.client && urb.length > 0 && other.length > 0 &&
            urb.buffer < other.buffer + static_cast<std::uint64_t>(other.length) &&
            other.buffer < urb.buffer + static_cast<std::uint64_t>(urb.length))
            return true;
    }
    return false;
}

// Gives the client's oldest completion first. It does not look at m_isGone, so URBs ended by
// unplug() can still be collected.
std::optional<Urb> EmulatedDevice::reap(ClientId client)
{
    auto found = m_reapable.find(client);
    if (found == m_reapable.end() || found->second.empty())
        return std::nullopt;
    Urb urb = std::move(found->second.front());
    found->second.pop_front();
    return urb;
}

bool EmulatedDevice::hasReapable(ClientId client) const
{
    auto found = m_reapable.find(client);
    return found != m_reapable.end() && !found->second.empty();
}

int EmulatedDevice::discard(ClientId client, std::uint64_t address)
{
    for (auto urb = m_inFlight.begin(); urb != m_inFlight.end(); ++urb) {
        if (urb->client == client && urb->address == address) {
            // A discarded URB is not gone: it joins the client's queue and still has to be reaped.
            // The iterator is invalid after this, hence the immediate return.
            complete(urb, -ECONNRESET);
            return 0;
        }
    }
    // Completed and waiting to be reaped: the host lost the race, as it may.
    auto reapable = m_reapable.find(client);
    if (reapable != m_reapable.end()) {
        for (const Urb& urb : reapable->second) {
            if (urb.address == address)
                return EINVAL;
        }
    }
    misuse("discard of an URB that is not in flight");
    return EINVAL;
}

int EmulatedDevice::claim(ClientId client, unsigned interface)
{
    if (m_isGone)
        return ENODEV;
    InterfaceState* state = findInterface(interface);
    if (state == nullptr)
        return ENOENT;
    // Claiming again what the client already holds succeeds and changes nothing.
    if (state->driver == Driver::Usbfs && state->owner == client)
        return 0;
    if (state->driver != Driver::None)
        return EBUSY;
    state->driver = Driver::Usbfs;
    state->owner = client;
    return 0;
}

// An interface held by the HID driver gives false, since that is no usbfs client that could go
// away.
bool EmulatedDevice::claimedByOther(ClientId client, unsigned interface) const
{
    const InterfaceState* state = findInterface(interface);
    return state != nullptr && state->driver == Driver::Usbfs && state->owner != client;
}

// Leaves the interface without a driver; a HID interface gets its kernel driver back only through
// connectDriver(), and until then leftovers() reports it.
int EmulatedDevice::release(ClientId client, unsigned interface)
{
    if (m_isGone)
        return ENODEV;
    InterfaceState* state = findInterface(interface);
    if (state == nullptr || state->driver != Driver::Usbfs || state->owner != client)
        return EINVAL;
    state->driver = Driver::None;
    state->owner = nullptr;
    return 0;
}

int EmulatedDevice::disconnectAndClaim(ClientId client, unsigned interface, unsigned flags,
                                       const std::string& driver)
{
    if (m_isGone)
        return ENODEV;
    InterfaceState* state = findInterface(interface);
    if (state == nullptr)
        return ENOENT;
    if (state->driver != Driver::None) {
        const std::string bound = nameOf(state->driver);
        // The two flags are opposite filters on the bound driver. With "usbfs" as the name, the
        // first detaches only usbfs, while the second detaches usbhid but refuses to take the
        // interface from a usbfs holder. With neither flag, whatever is bound is detached.
        if ((flags & USBDEVFS_DISCONNECT_CLAIM_IF_DRIVER) != 0 && bound != driver)
            return EBUSY;
        if ((flags & USBDEVFS_DISCONNECT_CLAIM_EXCEPT_DRIVER) != 0 && bound == driver)
            return EBUSY;
        state->driver = Driver::None;
        state->owner = nullptr;
    }
    // The interface is free by now, so the claim succeeds without the gap that separate detach and
    // claim calls would leave.
    return claim(client, interface);
}

// o_name is written only when 0 is returned. ENODATA means that the interface exists but has no
// driver.
int EmulatedDevice::driverOf(unsigned interface, std::string& o_name) const
{
    if (m_isGone)
        return ENODEV;
    const InterfaceState* state = findInterface(interface);
    if (state == nullptr)
        return EINVAL;
    if (state->driver == Driver::None)
        return ENODATA;
    o_name = nameOf(state->driver);
    return 0;
}

int EmulatedDevice::disconnectDriver(unsigned interface)
{
    if (m_isGone)
        return ENODEV;
    InterfaceState* state = findInterface(interface);
    if (state == nullptr)
        return EINVAL;
    if (state->driver == Driver::None)
        return ENODATA;
    // This ends a usbfs claim just as it detaches the HID driver, whichever client holds it.
    state->driver = Driver::None;
    state->owner = nullptr;
    return 0;
}

int EmulatedDevice::connectDriver(unsigned interface, int& o_result)
{
    if (m_isGone)
        return ENODEV;
    InterfaceState* state = findInterface(interface);
    if (state == nullptr)
        return EINVAL;
    if (state->driver != Driver::None)
        return EBUSY;
    // The number of drivers bound goes to o_result, so an interface that is not HID is a success
    // with 0, not an error.
    o_result = 0;
    if (state->interface->interfaceClass == kHidClass) {
        state->driver = Driver::Hid;
        o_result = 1;
    }
    return 0;
}

int EmulatedDevice::setConfiguration(unsigned value)
{
    if (m_isGone)
        return ENODEV;
    // The kernel will not change the configuration under a bound driver.
    for (const InterfaceState& state : m_interfaces) {
        // A usbfs claim counts as a bound driver as well, the caller's own included.
        if (state.driver != Driver::None)
            return EBUSY;
    }
    // The device has a single configuration, so the only value accepted is the one already set.
    return value == m_profile.configurationValue ? 0 : EINVAL;
}

void EmulatedDevice::close(ClientId client)
{
    std::size_t notGivenBack = 0;
    for (auto urb = m_inFlight.begin(); urb != m_inFlight.end();) {
        if (urb->client == client) {
            // Erased rather than completed, as the client that would reap it is going. With 2 URBs
            // in flight and 1 completed, the misuse speaks of 3.
            urb = m_inFlight.erase(urb);
            ++notGivenBack;
        } else {
            ++urb;
        }
    }
    auto reapable = m_reapable.find(client);
    if (reapable != m_reapable.end()) {
        notGivenBack += reapable->second.size();
        m_reapable.erase(reapable);
    }
    if (notGivenBack > 0) {
        misuse("the device was closed with " + std::to_string(notGivenBack) +
               " URB(s) whose completion the host never took");
    }
    // Claims end with the file even after an unplug, when release() only answers ENODEV.
    for (InterfaceState& state : m_interfaces) {
        if (state.driver == Driver::Usbfs && state.owner == client) {
            state.driver = Driver::None;
            state.owner = nullptr;
        }
    }
}

void EmulatedDevice::unplug()
{
    m_isGone = true;
    // complete() removes the URB from the list, so taking the front each time ends the loop. The
    // URBs stay reapable, while input not yet delivered is lost.
    while (!m_inFlight.empty())
        complete(m_inFlight.begin(), -ESHUTDOWN);
    m_replies.clear();
    m_inputQueue.clear();
}

void EmulatedDevice::sendInput(const Bytes& report)
{
    if (m_isGone)
        return;
    queueInput(report);
    deliverInput();
}

void EmulatedDevice::failNextInputTransfer()
{
    for (auto urb = m_inFlight.begin(); urb != m_inFlight.end(); ++urb) {
        // The oldest waiting transfer is hit. complete() invalidates the iterator, so the loop
        // must not go on.
        if (m_inputEndpoint != nullptr && urb->endpoint == m_inputEndpoint->address) {
            complete(urb, -EPROTO);
            return;
        }
    }
    // No transfer is waiting, so submit() applies the fault to a later one; several calls add up,
    // one failed transfer each.
    ++m_failNextInput;
}

void EmulatedDevice::failOutput(int nth)
{
    // Replaces a count still running, so only the latest call holds.
    m_outputsUntilFailure = nth;
}

std::string EmulatedDevice::driverName(unsigned interface) const
{
    std::string name;
    return driverOf(interface, name) == 0 ? name : "";
}

void EmulatedDevice::queueInput(Bytes report)
{
    // The newest report is dropped and the older ones stay. A front report that is partly sent
    // still counts as one.
    if (m_inputQueue.size() >= m_queueLimit) {
        ++m_dropped;
        return;
    }
    m_inputQueue.push_back(std::move(report));
}

// Moves queued reports packet by packet into the oldest waiting IN URB until reports or URBs run
// out. A 100-byte report with 64-byte packets and a 128-byte URB goes as 64 + 36, and the short
// second packet completes it with 100 bytes. A report of exactly 64 bytes leaves that URB open,
// and the next report continues in it.
void EmulatedDevice::deliverInput()
{
    if (m_inputEndpoint == nullptr)
        return;
    const std::size_t maxPacket = m_inputEndpoint->maxPacketSize;
    while (!m_inputQueue.empty()) {
        auto urb = std::find_if(m_inFlight.begin(), m_inFlight.end(), [&](const Urb& candidate) {
            return candidate.endpoint == m_inputEndpoint->address;
        });
        if (urb == m_inFlight.end())
            return;
        // One packet of the front report; a short one ends the transfer.
        const Bytes& report = m_inputQueue.front();
        const std::size_t packet = std::min(report.size() - m_frontOffset, maxPacket);
        const std::size_t room = static_cast<std::size_t>(urb->length) - urb->data.size();
        const std::size_t taken = std::min(packet, room);
        const auto first = report.begin() + static_cast<std::ptrdiff_t>(m_frontOffset);
        urb->data.insert(urb->data.end(), first, first + static_cast<std::ptrdiff_t>(taken));
        // Advances by the whole packet even if the URB took less, so bytes that did not fit are
        // lost. `report` refers to the front element and must not be used after the pop below.
        m_frontOffset += packet;
        if (m_frontOffset >= report.size()) {
            m_inputQueue.pop_front();
            m_frontOffset = 0;
        }
        // A 64-byte packet with 32 bytes of room fills those 32 and ends in an overflow. Otherwise
        // a short packet or a full buffer completes the URB.
        if (packet > room)
            complete(urb, -EOVERFLOW);
        else if (packet < maxPacket || urb->data.size() == static_cast<std::size_t>(urb->length))
            complete(urb, 0);
    }
}

// The one way from in flight to reapable; it invalidates the iterator passed in. A control URB's
// data must still hold its setup packet, which is not counted: 26 bytes give an actualLength of
// 18. Output counts in full or, on failure, as 0.
void EmulatedDevice::complete(std::list<Urb>::iterator urb, int status)
{
    urb->status = status;
    if (urb->type == USBDEVFS_URB_TYPE_CONTROL)
        urb->actualLength = static_cast<int>(urb->data.size() - kSetupSize);
    else if ((urb->endpoint & 0x80) != 0)
        urb->actualLength = static_cast<int>(urb->data.size());
    else
        urb->actualLength = status == 0 ? urb->length : 0;
    std::deque<Urb>& reapable = m_reapable[urb->client];
    reapable.push_back(std::move(*urb));
    m_inFlight.erase(urb);
}

// Replays in order of time what fell due since the last call, so a late call gives the same
// sequence. With a stream interval of 10 ms, a first call 35 ms after plugging queues the reports
// due at 10, 20 and 30 ms.
void EmulatedDevice::advance(Clock::time_point now)
{
    if (m_isGone)
        return;
    const bool isStream = m_behaviour.kind == Behaviour::Kind::Stream;
    for (;;) {
        const std::optional<Clock::time_point> next = nextEventTime();
        if (!next || *next > now)
            break;
        // An echo due at the same instant as a stream report goes first.
        if (!m_replies.empty() && m_replies.begin()->first == *next) {
            queueInput(std::move(m_replies.begin()->second));
            m_replies.erase(m_replies.begin());
        } else if (isStream) {
            Bytes report(m_behaviour.reportLength, 0);
            // The report starts with its running number, low byte first: number 258 gives 02 01 00
            // 00. A report shorter than four bytes keeps only the low ones.
            for (std::size_t i = 0; i < 4 && i < report.size(); ++i)
                report[i] = static_cast<std::uint8_t>(m_streamSent >> (8 * i));
            // Counted even if queueInput() then drops the report, so the host can see the loss as
            // a gap in the numbers.
            ++m_streamSent;
            queueInput(std::move(report));
        }
    }
    deliverInput();
}

std::optional<Clock::time_point> EmulatedDevice::nextEventTime() const
{
    std::optional<Clock::time_point> next;
    if (!m_replies.empty())
        next = m_replies.begin()->first;
    // A count of 0 means a stream without end.
    if (m_behaviour.kind == Behaviour::Kind::Stream &&
        (m_behaviour.count == 0 || m_streamSent < m_behaviour.count)) {
        // Reckoned from the plug time and not from the last report, so late calls add no drift.
        // The first report is due one interval after plugging.
        const Clock::time_point due =
            m_pluggedAt + m_behaviour.interval * static_cast<std::int64_t>(m_streamSent + 1);
        if (!next || due < *next)
            next = due;
    }
    return next;
}

std::vector<std::string> EmulatedDevice::leftovers() const
{
    std::vector<std::string> lines;
    for (const InterfaceState& state : m_interfaces) {
        const std::string name = "interface " + std::to_string(state.interface->number);
        // A usbfs claim is reported even after an unplug, as the host still has to close the file;
        // a missing HID driver matters only while the device is there.
        if (state.driver == Driver::Usbfs)
            lines.push_back(name + " is still claimed");
        else if (!m_isGone && state.driver == Driver::None &&
                 state.interface->interfaceClass == kHidClass)
            lines.push_back(name + ": the kernel's HID driver was detached and not re-attached");
    }
    if (!m_inFlight.empty())
        lines.push_back(std::to_string(m_inFlight.size()) + " URB(s) in flight");
    std::size_t unreaped = 0;
    for (const auto& reapable : m_reapable)
        unreaped += reapable.second.size();
    if (unreaped > 0)
        lines.push_back(std::to_string(unreaped) + " completed URB(s) never reaped");
    lines.insert(lines.end(), m_misuses.begin(), m_misuses.end());
    return lines;
}

// Only records the mistake; the caller goes on and decides what the host is told.
void EmulatedDevice::misuse(const std::string& what)
{
    m_misuses.push_back("misuse: " + what);
}

}  // namespace usbfs
