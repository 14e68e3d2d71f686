/*
 * Plays one USB device together with the kernel's side of it: who holds each interface, and which
 * URBs are under way. A submitted URB is checked, put in m_inFlight, and moved by complete() to
 * its client's queue in m_reapable, where reap() takes it. Input goes the other way: reports enter
 * an endpoint's buffer and deliverInput() pours them into waiting URBs. The device has no thread
 * or lock of its own, so the caller must serialize calls and use advance() to run what has fallen
 * due. Calls return a positive errno when refused, while an accepted URB carries a negative one as
 * its status.
 */
#include "tests/linux/usbfs/EmulatedDevice.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "devices/Descriptors.h"

namespace usbfs {
namespace {

// A control URB's buffer starts with the setup packet; the data stage follows it.
constexpr std::size_t kSetupSize = 8;
// bmRequestType: direction (bit 7), type (bits 5-6), recipient (bits 0-4).
constexpr std::uint8_t kStandardDeviceToHost = 0x80;  // to the device
constexpr std::uint8_t kClassToInterface = 0x21;      // to an interface, of either direction
// Leaves out the direction bit, so 0x21 and 0xA1 both compare equal to kClassToInterface.
constexpr std::uint8_t kTypeAndRecipient = 0x7F;
constexpr std::uint8_t kGetDescriptor = 6;
enum : std::uint8_t { kDeviceDescriptor = 1, kConfigurationDescriptor = 2, kStringDescriptor = 3 };

std::string hex(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

// Both clocks count from the steady clock's epoch, so a time can go to the behaviour and come back
// as a deadline for the bus. The cast cuts off whatever devices::Time cannot express.
devices::Time timeOf(Clock::time_point at)
{
    return std::chrono::duration_cast<devices::Time>(at.time_since_epoch());
}

Clock::time_point timePointOf(devices::Time time)
{
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(time));
}

}  // namespace

// A control URB's endpoint number does not tell its direction; bit 7 of bmRequestType, its first
// byte, does. That byte outlives completion, since submitControl keeps the setup packet in front
// of the data.
bool Urb::returnsData() const
{
    if (type == USBDEVFS_URB_TYPE_CONTROL)
        return !data.empty() && (data[0] & 0x80) != 0;
    return (endpoint & 0x80) != 0;
}

EmulatedDevice::EmulatedDevice(const devices::Description& description,
                               std::shared_ptr<devices::Behaviour> behaviour,
                               std::function<void(Clock::time_point)> unplugAt)
    : m_description(description),
      m_probe(std::make_shared<devices::Probe>(std::move(behaviour))),
      m_unplugAt(std::move(unplugAt))
{
    // The states and inputs made below keep pointers into m_description, so it must not change
    // afterwards.
    devices::validate(m_description);
    for (const devices::Interface& interface : m_description.interfaces) {
        // The HID driver claims every HID interface as the device appears.
        const bool isHid = interface.interfaceClass == devices::InterfaceClass::Hid;
        const Driver driver = isHid ? Driver::Hid : Driver::None;
        m_interfaces.push_back(InterfaceState{&interface, driver, nullptr});
        if (const devices::Endpoint* endpoint = interface.inputEndpoint()) {
            m_inputs.push_back(InputEndpoint{interface.number, endpoint,
                                             devices::InputBuffer(m_description.inputBufferLimit)});
        }
    }
}

void EmulatedDevice::start()
{
    // Set before the behaviour hears of the plugging, as the delays it asks for count from m_now.
    m_now = timeOf(Clock::now());
    m_probe->plugged(*this);
}

// Not for Driver::None, which would read as "usbfs"; the callers rule it out first.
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
    // The other overload changes nothing itself, so casting const away only shares the search.
    return const_cast<EmulatedDevice*>(this)->findInterface(number);
}

// Writes o_interface only when it finds the endpoint.
const devices::Endpoint* EmulatedDevice::findEndpoint(std::uint8_t address,
                                                      const InterfaceState** o_interface) const
{
    for (const InterfaceState& state : m_interfaces) {
        for (const devices::Endpoint& endpoint : state.interface->endpoints) {
            if (endpoint.address() == address) {
                *o_interface = &state;
                return &endpoint;
            }
        }
    }
    return nullptr;
}

EmulatedDevice::InputEndpoint* EmulatedDevice::inputOf(std::uint8_t interfaceNumber)
{
    for (InputEndpoint& input : m_inputs) {
        if (input.interfaceNumber == interfaceNumber)
            return &input;
    }
    return nullptr;
}

EmulatedDevice::InputEndpoint* EmulatedDevice::inputAt(std::uint8_t address)
{
    for (InputEndpoint& input : m_inputs) {
        if (input.endpoint->address() == address)
            return &input;
    }
    return nullptr;
}

// Gives 0 if the client may use the interface, else EBUSY, be it usbhid or another client that
// holds it. An interface nobody holds is claimed for the client on the spot, and the use is
// recorded as a misuse.
int EmulatedDevice::requireClaim(InterfaceState& interface, ClientId client, const char* use)
{
    // usbfs claims the interface on first use, with a warning in the kernel log.
    if (interface.driver == Driver::None) {
        misuse(std::string(use) + " interface " + std::to_string(interface.interface->number) +
               " before claiming it");
        interface.driver = Driver::Usbfs;
        interface.owner = client;
        return 0;
    }
    return interface.driver == Driver::Usbfs && interface.owner == client ? 0 : EBUSY;
}

// A nonzero result means the URB was refused and will not show up in reap(). After 0 the client
// gets it back through reap(), with any failure in its status. Output and control URBs complete
// within the call; input may stay in flight.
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
    const devices::Endpoint* endpoint = findEndpoint(urb.endpoint, &interface);
    if (endpoint == nullptr) {
        misuse("URB for endpoint " + hex(urb.endpoint) + ", which the device does not have");
        return ENOENT;
    }
    // Looked up anew because findEndpoint hands out a const state, while a first use may have to
    // change the owner.
    if (const int error = requireClaim(*findInterface(interface->interface->number), urb.client, "URB on"))
        return error;

    if (endpoint->direction == devices::Direction::Out) {
        devices::OutputReport report;
        report.interfaceNumber = interface->interface->number;
        report.endpointNumber = endpoint->number;
        report.data = urb.data;
        // A stall does not fail the submission: the URB completes with -EPIPE and the host learns
        // of it on reaping.
        const int status = m_probe->output(*this, report) == devices::Handshake::Stall ? -EPIPE : 0;
        m_inFlight.push_back(std::move(urb));
        complete(std::prev(m_inFlight.end()), status);
        return 0;
    }

    // Checked before the URB joins the list, where it would overlap itself.
    if (overlapsInFlight(urb))
        misuse("two URBs in flight share buffer bytes");
    // From here on `data` gathers the bytes received, while `length` still says how many fit.
    urb.data.clear();
    m_inFlight.push_back(std::move(urb));
    InputEndpoint* input = inputAt(endpoint->address());
    // An IN endpoint that is not its interface's input endpoint has no buffer: its URB waits until
    // it is discarded, the file is closed or the device is removed.
    if (input == nullptr)
        return 0;
    // A failure asked for earlier uses up this transfer; reports in the buffer stay for the next
    // one.
    if (input->failNext > 0) {
        --input->failNext;
        complete(std::prev(m_inFlight.end()), -EPROTO);
        return 0;
    }
    // The behaviour is asked only when nothing is held. It may answer through sendInput, which
    // delivers at once; the call below serves reports that were already waiting.
    if (input->buffer.empty())
        m_probe->inputWanted(*this, input->interfaceNumber);
    deliverInput(*input);
    return 0;
}

int EmulatedDevice::submitControl(Urb& urb)
{
    if (urb.endpoint != 0 || urb.data.size() < kSetupSize)
        return EINVAL;
    devices::ControlSetup setup;
    setup.bmRequestType = urb.data[0];
    setup.bRequest = urb.data[1];
    // Setup fields are little-endian: bytes 00 01 give wValue 0x0100, which as GET_DESCRIPTOR asks
    // for type 1, index 0, the device descriptor.
    setup.wValue = static_cast<std::uint16_t>(urb.data[2] | (urb.data[3] << 8));
    setup.wIndex = static_cast<std::uint16_t>(urb.data[4] | (urb.data[5] << 8));
    setup.wLength = static_cast<std::uint16_t>(urb.data[6] | (urb.data[7] << 8));
    // The data stage has to fit behind the setup packet: a URB of 72 bytes allows a wLength of up
    // to 64.
    if (setup.wLength > static_cast<std::size_t>(urb.length) - kSetupSize)
        return EINVAL;
    // A class request names its interface, which the client must hold.
    if ((setup.bmRequestType & kTypeAndRecipient) == kClassToInterface) {
        // The low byte of wIndex holds the interface number.
        InterfaceState* interface = findInterface(setup.wIndex & 0xFF);
        if (interface == nullptr)
            return ENOENT;
        if (const int error = requireClaim(*interface, urb.client, "class request to"))
            return error;
    }
    // On failure only the setup packet is kept, which makes complete() report an actual length of
    // 0.
    const int status = controlStatus(urb, setup);
    if (status != 0)
        urb.data.resize(kSetupSize);
    m_inFlight.push_back(std::move(urb));
    complete(std::prev(m_inFlight.end()), status);
    return 0;
}

// Leaves the setup packet followed by the data stage in urb.data. A host that asks for 8 bytes of
// the 18-byte device descriptor gets 8: data holds 16 bytes, and the actual length is 8.
int EmulatedDevice::controlStatus(Urb& urb, const devices::ControlSetup& setup)
{
    const bool toHost = (setup.bmRequestType & 0x80) != 0;
    devices::ControlReply reply;
    // Only requests to the device itself match. GET_DESCRIPTOR to an interface (0x81), as for a
    // HID report descriptor, goes to the behaviour.
    if (setup.bmRequestType == kStandardDeviceToHost && setup.bRequest == kGetDescriptor) {
        // The device's core answers the standard descriptors itself.
        const auto index = static_cast<std::uint8_t>(setup.wValue & 0xFF);
        switch (setup.wValue >> 8) {
        case kDeviceDescriptor: reply.data = devices::deviceDescriptor(m_description); break;
        case kConfigurationDescriptor: reply.data = devices::configurationDescriptor(m_description); break;
        case kStringDescriptor: reply.data = devices::stringDescriptor(m_description, index); break;
        default: break;
        }
        // An empty reply, as for a descriptor type not listed above, becomes a stall.
        if (reply.data.empty())
            return -EPIPE;
    } else {
        const auto dataStage = urb.data.begin() + kSetupSize;
        // submitControl has checked wLength against the URB's length, which bounds this range. For
        // a request to the host the behaviour gets no data.
        reply = m_probe->control(*this, setup, Bytes(dataStage, dataStage + (toHost ? 0 : setup.wLength)));
        if (reply.handshake == devices::Handshake::Stall)
            return -EPIPE;
    }
    urb.data.resize(kSetupSize + (toHost ? 0 : setup.wLength));
    if (toHost) {
        reply.data.resize(std::min<std::size_t>(reply.data.size(), setup.wLength));
        urb.data.insert(urb.data.end(), reply.data.begin(), reply.data.end());
    }
    return 0;
}

// Compares half-open ranges: 64 bytes at 0x1000 overlap a buffer at 0x1020 but not one at 0x1040.
// Only URBs of the same client count, as addresses of different clients need not mean the same
// memory, and an empty buffer overlaps nothing.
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

// Hands out a client's URBs in the order they completed, which may differ from the order of
// submission.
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

// Success does not make the URB vanish: it completes with -ECONNRESET and the client still has to
// reap it. EINVAL comes back both for one that has just completed and for one not known, but only
// the latter is a misuse.
int EmulatedDevice::discard(ClientId client, std::uint64_t address)
{
    for (auto urb = m_inFlight.begin(); urb != m_inFlight.end(); ++urb) {
        if (urb->client == client && urb->address == address) {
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

// Claiming again what the client already holds succeeds. A kernel driver in place gives EBUSY, as
// this call does not detach it.
int EmulatedDevice::claim(ClientId client, unsigned interface)
{
    if (m_isGone)
        return ENODEV;
    InterfaceState* state = findInterface(interface);
    if (state == nullptr)
        return ENOENT;
    if (state->driver == Driver::Usbfs && state->owner == client)
        return 0;
    if (state->driver != Driver::None)
        return EBUSY;
    state->driver = Driver::Usbfs;
    state->owner = client;
    return 0;
}

// Tells a claim blocked by another client, which may end when its file closes, from one blocked by
// usbhid, for which this is false.
bool EmulatedDevice::claimedByOther(ClientId client, unsigned interface) const
{
    const InterfaceState* state = findInterface(interface);
    return state != nullptr && state->driver == Driver::Usbfs && state->owner != client;
}

// Leaves the interface without a driver; usbhid returns only through connectDriver.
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

// Detaches and claims in one call, so no one else can take the interface in between. With the
// EXCEPT_DRIVER flag and "usbfs", usbhid is detached but an interface held by any client, the
// caller included, gives EBUSY. With neither flag, whatever is bound gives way.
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
        if ((flags & USBDEVFS_DISCONNECT_CLAIM_IF_DRIVER) != 0 && bound != driver)
            return EBUSY;
        if ((flags & USBDEVFS_DISCONNECT_CLAIM_EXCEPT_DRIVER) != 0 && bound == driver)
            return EBUSY;
        state->driver = Driver::None;
        state->owner = nullptr;
    }
    return claim(client, interface);
}

// Writes o_name only when it returns 0; ENODATA means the interface exists but nothing is bound.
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
    // Whatever is bound goes, a client's claim included, so the owner is cleared along with the
    // driver.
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
    // Says whether a driver took the interface: 1 for HID, 0 for others. The call succeeds either
    // way.
    o_result = 0;
    if (state->interface->interfaceClass == devices::InterfaceClass::Hid) {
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
        if (state.driver != Driver::None)
            return EBUSY;
    }
    return value == m_description.configurationValue ? 0 : EINVAL;
}

// Drops the client's URBs without completing them, since nobody is left to reap them. Two in
// flight and one unreaped are recorded as 3 URBs. Its claims end, but usbhid is not bound again.
void EmulatedDevice::close(ClientId client)
{
    std::size_t notGivenBack = 0;
    for (auto urb = m_inFlight.begin(); urb != m_inFlight.end();) {
        if (urb->client == client) {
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
    for (InterfaceState& state : m_interfaces) {
        if (state.driver == Driver::Usbfs && state.owner == client) {
            state.driver = Driver::None;
            state.owner = nullptr;
        }
    }
}

void EmulatedDevice::remove()
{
    // Set first, so that later submissions and reports are turned away.
    m_isGone = true;
    // complete() takes the front URB off the list, which ends the loop. The clients' queues are
    // kept, so the host can still reap each -ESHUTDOWN.
    while (!m_inFlight.empty())
        complete(m_inFlight.begin(), -ESHUTDOWN);
    m_timeline.clear();
    for (InputEndpoint& input : m_inputs)
        input.buffer.clear();
}

void EmulatedDevice::sendInput(Bytes report, devices::Duration after, std::uint8_t interfaceNumber)
{
    if (m_isGone)
        return;
    if (after > devices::Duration::zero()) {
        // Counted from m_now, the device's own time, so a late advance() adds no drift: an action
        // due at 10 ms that asks for 10 more gets 20, even if it runs at 13.
        m_timeline.schedule(m_now + after, 0, [this, report = std::move(report), interfaceNumber]() mutable {
            sendInput(std::move(report), devices::Duration::zero(), interfaceNumber);
        });
        return;
    }
    InputEndpoint* input = inputOf(interfaceNumber);
    if (input == nullptr)
        return;
    input->buffer.hold(std::move(report));
    deliverInput(*input);
}

void EmulatedDevice::schedule(devices::Duration after, std::function<void(devices::Context&)> action)
{
    m_timeline.schedule(m_now + after, 0, [this, action = std::move(action)] { action(*this); });
}

// Fails the oldest transfer in flight on the endpoint, or else arms failNext for submit().
// Requests add up: two made while no transfer waits fail the next two.
void EmulatedDevice::failInputTransfer(std::uint8_t interfaceNumber)
{
    InputEndpoint* input = inputOf(interfaceNumber);
    if (input == nullptr)
        return;
    const std::uint8_t address = input->endpoint->address();
    for (auto urb = m_inFlight.begin(); urb != m_inFlight.end(); ++urb) {
        if (urb->endpoint == address) {
            complete(urb, -EPROTO);
            return;
        }
    }
    ++input->failNext;
}

void EmulatedDevice::unplug(devices::Duration after)
{
    // Only asks the bus for a timer: the bus runs this with its lock held, and its own unplug
    // needs that lock.
    m_unplugAt(timePointOf(m_now + after));
}

void EmulatedDevice::setInputQueueLimit(std::size_t reports)
{
    for (InputEndpoint& input : m_inputs)
        input.buffer.setLimit(reports);
}

std::uint64_t EmulatedDevice::droppedInputReports() const
{
    std::uint64_t dropped = 0;
    for (const InputEndpoint& input : m_inputs)
        dropped += input.buffer.dropped();
    return dropped;
}

std::size_t EmulatedDevice::queuedInputReports() const
{
    std::size_t queued = 0;
    for (const InputEndpoint& input : m_inputs)
        queued += input.buffer.size();
    return queued;
}

// An unknown interface, a removed device and an interface without a driver all give "".
std::string EmulatedDevice::driverName(unsigned interface) const
{
    std::string name;
    return driverOf(interface, name) == 0 ? name : "";
}

// Moves packets from the buffer into the oldest URB of the endpoint. With 64-byte packets, a
// 100-byte report in a 256-byte URB goes as 64 and 36, and the short 36 completes it with 100
// bytes. A single 64-byte packet in a 128-byte URB leaves it in flight for more.
void EmulatedDevice::deliverInput(InputEndpoint& input)
{
    const std::size_t maxPacket = input.endpoint->maxPacketSize;
    const std::uint8_t address = input.endpoint->address();
    while (!input.buffer.empty()) {
        // Searched for anew each round, as complete() removes the URB and the next packet may need
        // another.
        auto urb = std::find_if(m_inFlight.begin(), m_inFlight.end(),
                                [&](const Urb& candidate) { return candidate.endpoint == address; });
        if (urb == m_inFlight.end())
            return;
        // One packet of the front report; a short one ends the transfer.
        const std::size_t packet = std::min(input.buffer.unsentSize(), maxPacket);
        const std::size_t room = static_cast<std::size_t>(urb->length) - urb->data.size();
        const std::size_t taken = std::min(packet, room);
        urb->data.insert(urb->data.end(), input.buffer.unsent(), input.buffer.unsent() + taken);
        // The whole packet counts as sent even if it did not fit: with room for 32 of 64 bytes, 32
        // are kept, the other 32 are lost and the URB ends with -EOVERFLOW.
        input.buffer.sent(packet);
        if (packet > room)
            complete(urb, -EOVERFLOW);
        else if (packet < maxPacket || urb->data.size() == static_cast<std::size_t>(urb->length))
            complete(urb, 0);
    }
}

// The iterator is invalid afterwards, so callers must not use it again. The actual length leaves
// out a control URB's setup packet, counts input bytes gathered even on an error, and is all or
// nothing for output.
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

// Replays what fell due since the last call, in order and each at its own time. For a behaviour
// that reschedules itself every 10 ms, a call 35 ms on runs the actions at 10, 20 and 30, then
// sets m_now to 35.
void EmulatedDevice::advance(Clock::time_point now)
{
    const devices::Time until = timeOf(now);
    while (!m_isGone) {
        std::optional<std::pair<devices::Time, devices::Timeline::Action>> due = m_timeline.takeDue(until);
        if (!due)
            break;
        // Set before the action runs, so that what it schedules counts from its due time; the loop
        // picks that up as well if it is due.
        m_now = due->first;
        due->second();
    }
    if (m_isGone)
        return;
    // Keeps the device's time from going back when `now` is earlier than the last event.
    m_now = std::max(m_now, until);
    for (InputEndpoint& input : m_inputs)
        deliverInput(input);
}

// The time at which advance() next has an action to run; empty when nothing is scheduled, even if
// reports are held.
std::optional<Clock::time_point> EmulatedDevice::nextEventTime() const
{
    const std::optional<devices::Time> next = m_timeline.next();
    if (!next)
        return std::nullopt;
    return timePointOf(*next);
}

// A claim counts even after removal, when release() gives ENODEV and only closing the file ends
// it. A missing HID driver counts only while the device is plugged, as nothing can be re-attached
// later.
std::vector<std::string> EmulatedDevice::leftovers() const
{
    std::vector<std::string> lines;
    for (const InterfaceState& state : m_interfaces) {
        const std::string name = "interface " + std::to_string(state.interface->number);
        if (state.driver == Driver::Usbfs)
            lines.push_back(name + " is still claimed");
        else if (!m_isGone && state.driver == Driver::None &&
                 state.interface->interfaceClass == devices::InterfaceClass::Hid)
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

// Recorded rather than thrown, so the host's call still gets its normal answer and the test sees
// the line in leftovers().
void EmulatedDevice::misuse(const std::string& what)
{
    m_misuses.push_back("misuse: " + what);
}

}  // namespace usbfs
