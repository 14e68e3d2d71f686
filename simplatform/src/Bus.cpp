/*
 * Models the plugged devices and the way their input reaches the client. Plugging checks the
 * model, enters the device and its interfaces in the registry and then starts the behaviour. What
 * the behaviour sends waits on the platform's timeline until it is due, enters a pipe's queue and
 * is matched there with pending reads, whose completions are posted to their run loop sources.
 * Timeline events hold bare device pointers, so a device's events must be cancelled before the
 * device is destroyed.
 */
#include "Bus.h"

#include <set>
#include <stdexcept>

#include "Platform.h"
#include "UserClient.h"

namespace simplatform {

// Pipe references count from 1 in the order of the endpoint list; 0, the control pipe, and numbers
// past the end give null.
const sim::Endpoint* DeviceInterface::endpoint(std::uint8_t pipeRef) const
{
    if (pipeRef == 0 || pipeRef > description.endpoints.size()) return nullptr;
    return &description.endpoints[pipeRef - 1];
}

// Also null for a valid reference whose endpoint is not an input pipe, such as an OUT endpoint.
InPipe* DeviceInterface::inPipe(std::uint8_t pipeRef)
{
    for (InPipe& pipe : inPipes) {
        if (pipe.pipeRef == pipeRef) return &pipe;
    }
    return nullptr;
}

SimDevice::SimDevice(Platform& platform, sim::DeviceId id, const sim::DeviceModel& model,
                     std::shared_ptr<sim::DeviceBehaviour> behaviour)
    : id(id), m_Platform(platform), m_Model(model), m_Behaviour(std::move(behaviour))
{
    for (const sim::Interface& description : model.interfaces) {
        DeviceInterface added;
        added.description = description;
        for (std::size_t index = 0; index < description.endpoints.size(); ++index) {
            const sim::Endpoint& endpoint = description.endpoints[index];
            // Control and isochronous endpoints get no InPipe, but they still take up a pipe
            // reference.
            const bool carriesInput =
                endpoint.type == sim::TransferType::Interrupt || endpoint.type == sim::TransferType::Bulk;
            if (endpoint.direction == sim::Direction::In && carriesInput) {
                // The reference is the position among all endpoints, not just the IN ones: in a
                // list of OUT, IN the IN pipe gets 2.
                added.inPipes.emplace_back(static_cast<std::uint8_t>(index + 1), endpoint);
            }
        }
        interfaces.push_back(std::move(added));
    }
}

sim::Time SimDevice::now() const
{
    return m_Platform.busTime();
}

void SimDevice::sendInput(sim::Bytes report, sim::Duration after, std::uint8_t interfaceNumber)
{
    // The owner tag lets unplug cancel the event. Unlike scheduled actions, input already sent is
    // still delivered after a change of behaviour.
    m_Platform.timeline.schedule(
        now() + after, timelineOwner(id),
        [this, interfaceNumber, report = std::move(report)] { receiveInput(interfaceNumber, report); });
}

void SimDevice::schedule(sim::Duration after, std::function<void(sim::DeviceContext&)> action)
{
    // Remembers which behaviour was active, so that an action left over from a replaced one is
    // skipped when it falls due.
    const std::uint64_t generation = m_BehaviourGeneration;
    m_Platform.timeline.schedule(now() + after, timelineOwner(id),
                                 [this, generation, action = std::move(action)] {
                                     if (generation == m_BehaviourGeneration) action(*this);
                                 });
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
    // Input for an unknown interface, or one without an input pipe, is dropped. Otherwise it goes
    // to the first input pipe, whatever others the interface has.
    if (target == nullptr || target->inPipes.empty()) return;
    InPipe& pipe = target->inPipes.front();
    if (pipe.enqueue(std::move(report))) pump(pipe);
}

// Goes on until the pipe has no further finished read, since more than one may be ready.
void SimDevice::pump(InPipe& pipe)
{
    while (std::optional<FinishedRead> finished = pipe.transfer(faults)) {
        // A request without a source has nowhere to post to, so its completion is not posted here.
        if (finished->request.source != nullptr) {
            m_Platform.post(*finished->request.source, finished->request.completion(finished->result));
        }
    }
}

// Must not be given null, as plugged is called on it at once; only plug replaces null with a
// silent behaviour.
void SimDevice::setBehaviour(std::shared_ptr<sim::DeviceBehaviour> behaviour)
{
    m_Behaviour = std::move(behaviour);
    // Raised before plugged runs: actions scheduled in there must carry the new number, or they
    // would be skipped as stale.
    ++m_BehaviourGeneration;
    m_Behaviour->plugged(*this);
}

namespace {

// Runs before plug changes anything, so a rejected model leaves no device, no registry entry and
// no used-up id.
void validate(const sim::DeviceModel& model)
{
    if (model.controlMaxPacketSize == 0) throw std::invalid_argument("control pipe of 0 bytes");
    std::set<std::uint8_t> numbers;
    for (const sim::Interface& interface : model.interfaces) {
        if (!numbers.insert(interface.number).second) {
            throw std::invalid_argument("interface number used twice");
        }
        // 15 endpoint numbers in two directions make 30 at most.
        if (interface.endpoints.size() > 30) throw std::invalid_argument("more than 30 endpoints");
        for (const sim::Endpoint& endpoint : interface.endpoints) {
            if (endpoint.maxPacketSize == 0) throw std::invalid_argument("endpoint of 0 bytes");
            // Endpoint 0 is the control pipe, described by the model itself, and a USB endpoint
            // number has only four bits.
            if (endpoint.number == 0 || endpoint.number > 15) {
                throw std::invalid_argument("endpoint numbers are 1 to 15");
            }
        }
    }
}

}  // namespace

sim::DeviceId Bus::plug(const sim::DeviceModel& model, std::shared_ptr<sim::DeviceBehaviour> behaviour)
{
    validate(model);
    if (behaviour == nullptr) behaviour = sim::silent();
    const sim::DeviceId id = m_NextId++;
    auto device = std::make_unique<SimDevice>(m_Platform, id, model, std::move(behaviour));

    RegistryEntry deviceEntry;
    deviceEntry.entryClass = EntryClass::Device;
    deviceEntry.device = id;
    deviceEntry.properties = {{"idVendor", model.vendorId},
                              {"idProduct", model.productId},
                              {"bMaxPacketSize0", model.controlMaxPacketSize}};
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
            {"bAlternateSetting", 0},
            {"bNumEndpoints", static_cast<std::int64_t>(interface.description.endpoints.size())}};
        interface.handle = m_Platform.registry.add(entry, m_Platform.epoch);
    }
    // The pointer is empty after the move below, but the device itself stays at the same address.
    SimDevice& plugged = *device;
    m_Devices.emplace(id, std::move(device));
    // Comes after the registry entries and the insertion, so the behaviour starts on a device that
    // is fully in place and can be found by its id.
    plugged.behaviour().plugged(plugged);
    m_Platform.wake.notify_all();
    return id;
}

void Bus::unplug(sim::DeviceId id)
{
    SimDevice* device = find(id);
    // An unknown id, such as that of a device already unplugged, is ignored.
    if (device == nullptr) return;
    for (DeviceInterface& interface : device->interfaces) {
        for (InPipe& pipe : interface.inPipes) {
            // Reads still waiting are completed with an error, so their callers are told instead
            // of waiting forever.
            for (const ReadRequest& request : pipe.cancel()) {
                m_Platform.post(*request.source, request.completion(kIOReturnNotResponding));
            }
            pipe.clearQueue();
        }
        m_Platform.registry.terminate(interface.handle);
    }
    m_Platform.registry.terminate(device->handle);
    // Has to come before the erase: pending input and actions point to the device and would
    // otherwise run on freed memory.
    m_Platform.timeline.cancel(timelineOwner(id));
    // Objects of the device that the client still holds only need to know it is gone.
    m_Devices.erase(id);
    m_Platform.wake.notify_all();
}

SimDevice* Bus::find(sim::DeviceId id)
{
    auto found = m_Devices.find(id);
    return found == m_Devices.end() ? nullptr : found->second.get();
}

// Unlike unplug, this posts no completions for waiting reads and leaves the registry entries as
// they are. The events are still cancelled first, for the same reason as there.
void Bus::clear()
{
    for (auto& [id, device] : m_Devices) m_Platform.timeline.cancel(timelineOwner(id));
    m_Devices.clear();
}

}  // namespace simplatform
