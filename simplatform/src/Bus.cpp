/*
 * Plugs devices in and out and moves their input to the client's reads. Bus::plug builds a
 * SimDevice, enters it and its interfaces in the registry and then starts its behaviour, which
 * acts through the SimDevice by putting events on the platform's timeline. Input that comes due
 * enters the buffer of an interface's first IN pipe, and pump matches it with outstanding reads
 * and posts their completions. Timeline events hold a bare pointer to their device, so they are
 * cancelled under its id before the device is destroyed.
 */
#include "Bus.h"

#include <optional>
#include <string>
#include <utility>

#include "Platform.h"
#include "UserClient.h"
#include "simplatform/IOUSBLib.h"

namespace simplatform {

const sim::Endpoint* DeviceInterface::endpoint(std::uint8_t pipeRef) const
{
    if (pipeRef == 0 || pipeRef > description.endpoints.size()) return nullptr;
    return &description.endpoints[pipeRef - 1];
}

// Null also for a valid pipe index whose endpoint is OUT or carries no reports, although
// endpoint() finds that one.
InPipe* DeviceInterface::inPipe(std::uint8_t pipeRef)
{
    for (InPipe& pipe : inPipes) {
        if (pipe.pipeRef == pipeRef) return &pipe;
    }
    return nullptr;
}

SimDevice::SimDevice(Platform& platform, sim::DeviceId id, unsigned port, const sim::DeviceModel& model,
                     std::shared_ptr<sim::DeviceBehaviour> behaviour)
    : id(id), port(port), m_Platform(platform), m_Description(model), m_Behaviour(std::move(behaviour))
{
    for (const sim::Interface& description : model.interfaces) {
        DeviceInterface added;
        added.description = description;
        for (std::size_t index = 0; index < description.endpoints.size(); ++index) {
            const sim::Endpoint& endpoint = description.endpoints[index];
            if (endpoint.direction == sim::Direction::In && endpoint.carriesReports()) {
                // The pipe index counts all endpoints of the interface, not just the IN ones: with
                // an OUT endpoint first and an IN endpoint second, the IN pipe gets index 2.
                added.inPipes.emplace_back(static_cast<std::uint8_t>(index + 1), endpoint, model.inputBufferLimit);
            }
        }
        interfaces.push_back(std::move(added));
    }
}

sim::Time SimDevice::now() const
{
    return m_Platform.busTime();
}

// The interface is looked up when the report arrives, not now. Unlike a scheduled action, a report
// on its way still arrives after the behaviour has been replaced.
void SimDevice::sendInput(sim::Bytes report, sim::Duration after, std::uint8_t interfaceNumber)
{
    m_Platform.timeline.schedule(
        now() + after, timelineOwner(id),
        [this, interfaceNumber, report = std::move(report)] { receiveInput(interfaceNumber, report); });
}

void SimDevice::schedule(sim::Duration after, std::function<void(sim::DeviceContext&)> action)
{
    // Ties the action to the present behaviour: one scheduled under generation 0 does nothing if
    // setBehaviour has raised the count to 1 by the time it is due.
    const std::uint64_t generation = m_BehaviourGeneration;
    m_Platform.timeline.schedule(now() + after, timelineOwner(id),
                                 [this, generation, action = std::move(action)] {
                                     if (generation == m_BehaviourGeneration) action(*this);
                                 });
}

void SimDevice::failInputTransfer(std::uint8_t interfaceNumber)
{
    // Replaces whatever transfer faults were set on the device before.
    faults.failCode = kIOUSBPipeStalled;
    faults.failAfter = 0;
    faults.failCount = 1;
    DeviceInterface* target = interface(interfaceNumber);
    // Gives a read that is already waiting the chance to meet the fault now, without a new report
    // to set it off.
    if (target != nullptr && !target->inPipes.empty()) pump(target->inPipes.front());
}

void SimDevice::unplug(sim::Duration after)
{
    // Goes through the timeline because Bus::unplug destroys this object, which a direct call
    // would do while its own method is still running.
    m_Platform.bus.unplugAt(id, now() + after);
}

DeviceInterface* SimDevice::interface(std::uint8_t number)
{
    for (DeviceInterface& candidate : interfaces) {
        if (candidate.description.number == number) return &candidate;
    }
    return nullptr;
}

void SimDevice::receiveInput(std::uint8_t interfaceNumber, sim::Bytes report)
{
    DeviceInterface* target = interface(interfaceNumber);
    // Input for an unknown interface, or for one without an IN pipe, is dropped.
    if (target == nullptr || target->inPipes.empty()) return;
    InPipe& pipe = target->inPipes.front();
    if (pipe.buffer.hold(std::move(report))) pump(pipe);
}

void SimDevice::pump(InPipe& pipe)
{
    // One report may finish a read and leave more to do, so this goes on until the pipe has no
    // finished read to give.
    while (std::optional<FinishedRead> finished = pipe.transfer(faults)) {
        if (finished->request.source != nullptr) {
            m_Platform.post(*finished->request.source, finished->request.completion(finished->result));
        }
    }
}

void SimDevice::setBehaviour(std::shared_ptr<sim::DeviceBehaviour> behaviour)
{
    m_Behaviour = std::move(behaviour);
    // Raised before plugged() runs, so that what the new behaviour schedules there carries the new
    // generation and is not dropped with the old one's actions. The behaviour must not be null:
    // plug replaces null by a silent one, this method does not.
    ++m_BehaviourGeneration;
    m_Behaviour->plugged(*this);
}

namespace {

// The location ID of a port: the bus number in the top byte, then the port
// in the next four bits; a port beyond the 15 of a bus is on the next bus.
std::int64_t locationId(unsigned port)
{
    constexpr unsigned kFirstBus = 0x14;
    constexpr unsigned kPortsPerBus = 15;
    // Ports count from 1. Port 1 gives 0x14100000, port 15 gives 0x14F00000, and port 16 is port 1
    // of the next bus, 0x15100000.
    const unsigned bus = kFirstBus + (port - 1) / kPortsPerBus;
    const unsigned portOnBus = (port - 1) % kPortsPerBus + 1;
    return static_cast<std::int64_t>(bus << 24 | portOnBus << 20);
}

// The device entry's properties: identifiers, control pipe, location, and
// the strings the device has, under the names the platform gives them.
std::map<std::string, Property> deviceProperties(const sim::DeviceModel& model, unsigned port)
{
    std::map<std::string, Property> properties{{"idVendor", model.vendorId},
                                               {"idProduct", model.productId},
                                               {"bMaxPacketSize0", model.controlMaxPacketSize},
                                               {"locationID", locationId(port)}};
    const std::pair<const char*, const std::optional<std::string>&> strings[] = {
        {"USB Vendor Name", model.strings.manufacturer},
        {"USB Product Name", model.strings.product},
        {"USB Serial Number", model.strings.serialNumber}};
    for (const auto& [name, text] : strings) {
        // A string the device lacks leaves its property out altogether, rather than empty.
        if (text) properties.emplace(name, *text);
    }
    return properties;
}

}  // namespace

sim::DeviceId Bus::plug(const sim::DeviceModel& model, std::shared_ptr<sim::DeviceBehaviour> behaviour)
{
    devices::validate(model);
    if (behaviour == nullptr) behaviour = sim::silent();
    // Ids only go up, also across clear(), so an old id never finds a newer device.
    const sim::DeviceId id = m_NextId++;
    const unsigned port = freePort();
    auto device = std::make_unique<SimDevice>(m_Platform, id, port, model, std::move(behaviour));

    RegistryEntry deviceEntry;
    deviceEntry.entryClass = EntryClass::Device;
    deviceEntry.device = id;
    deviceEntry.properties = deviceProperties(model, port);
    device->handle = m_Platform.registry.add(deviceEntry, m_Platform.epoch);
    for (DeviceInterface& interface : device->interfaces) {
        RegistryEntry entry;
        entry.entryClass = EntryClass::Interface;
        entry.device = id;
        entry.interfaceNumber = interface.description.number;
        entry.properties = {
            {"idVendor", model.vendorId},
            {"idProduct", model.productId},
            {"bConfigurationValue", model.configurationValue},
            {"bInterfaceNumber", interface.description.number},
            {"bInterfaceClass", static_cast<std::int64_t>(interface.description.interfaceClass)},
            {"bAlternateSetting", 0},
            {"bNumEndpoints", static_cast<std::int64_t>(interface.description.endpoints.size())}};
        interface.handle = m_Platform.registry.add(entry, m_Platform.epoch);
    }
    SimDevice& plugged = *device;
    // In the map before its behaviour starts, so the bus can already find it by id. The reference
    // taken above stays good, as only the owning pointer moves.
    m_Devices.emplace(id, std::move(device));
    plugged.behaviour().plugged(plugged);
    m_Platform.wake.notify_all();
    return id;
}

void Bus::unplug(sim::DeviceId id)
{
    SimDevice* device = find(id);
    // A second unplug, or a scheduled one that comes too late, ends here.
    if (device == nullptr) return;
    for (DeviceInterface& interface : device->interfaces) {
        for (InPipe& pipe : interface.inPipes) {
            // Reads are ended first, while the device and its pipes still exist; input not yet
            // read is then thrown away.
            for (const ReadRequest& request : pipe.cancel()) {
                m_Platform.post(*request.source, request.completion(kIOReturnNotResponding));
            }
            pipe.buffer.clear();
        }
        m_Platform.registry.terminate(interface.handle);
    }
    m_Platform.registry.terminate(device->handle);
    // Must come before the erase: the device's pending events would otherwise run on a destroyed
    // object.
    m_Platform.timeline.cancel(timelineOwner(id));
    // Objects of the device that the client still holds only need to know it is gone.
    m_Devices.erase(id);
    m_Platform.wake.notify_all();
}

void Bus::unplugAt(sim::DeviceId id, sim::Time when)
{
    // Owner 0 belongs to no device, since ids start at 1, so cancelling a device's events leaves
    // this one in place.
    m_Platform.timeline.schedule(when, 0, [this, id] { unplug(id); });
}

unsigned Bus::freePort() const
{
    // The lowest gap wins: with ports 1, 2 and 4 in use, the result is 3.
    for (unsigned port = 1;; ++port) {
        bool used = false;
        for (const auto& [id, device] : m_Devices) used |= device->port == port;
        if (!used) return port;
    }
}

SimDevice* Bus::find(sim::DeviceId id)
{
    auto found = m_Devices.find(id);
    return found == m_Devices.end() ? nullptr : found->second.get();
}

void Bus::clear()
{
    // Registry handles are not terminated here, unlike in unplug.
    for (auto& [id, device] : m_Devices) m_Platform.timeline.cancel(timelineOwner(id));
    m_Devices.clear();
}

}  // namespace simplatform
