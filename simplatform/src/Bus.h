// The simulated USB bus: plugged-in devices, their registry entries, their
// behaviours on the timeline and their IN pipes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "InPipe.h"
#include "simplatform/Simulation.h"

namespace simplatform {

class Platform;
class UserClient;

struct DeviceInterface {
    sim::Interface description;
    io_object_t handle = IO_OBJECT_NULL;
    UserClient* openBy = nullptr;
    bool heldElsewhere = false;
    std::vector<InPipe> inPipes;  // its IN endpoints, by pipe index

    // The endpoint behind pipe index 1..N; null for 0 and beyond N.
    const sim::Endpoint* endpoint(std::uint8_t pipeRef) const;
    InPipe* inPipe(std::uint8_t pipeRef);
};

// A plugged-in device, and the context its behaviour acts through: its
// events go on the bus timeline, its faults are the device's transfer faults.
class SimDevice final : public sim::DeviceContext {
public:
    SimDevice(Platform& platform, sim::DeviceId id, unsigned port, const sim::DeviceModel& model,
              std::shared_ptr<sim::DeviceBehaviour> behaviour);

    sim::Time now() const override;
    const sim::DeviceModel& description() const override { return m_Description; }
    void sendInput(sim::Bytes report, sim::Duration after, std::uint8_t interfaceNumber) override;
    void schedule(sim::Duration after, std::function<void(sim::DeviceContext&)> action) override;
    // The device's next IN transfer stalls; its faults are per device.
    void failInputTransfer(std::uint8_t interfaceNumber) override;
    void unplug(sim::Duration after) override;

    DeviceInterface* interface(std::uint8_t number);
    // Input that reaches the interface's first IN endpoint now.
    void receiveInput(std::uint8_t interfaceNumber, sim::Bytes report);
    // Moves queued input into the pipe's outstanding reads; posts the
    // completion of each that ends.
    void pump(InPipe& pipe);
    void setBehaviour(std::shared_ptr<sim::DeviceBehaviour> behaviour);
    sim::DeviceBehaviour& behaviour() { return *m_Behaviour; }

    const sim::DeviceId id;
    const unsigned port;  // on the bus, from 1
    // Output is refused (NAKed) until then; Time::max(): until unplugged.
    sim::Time outputHeldUntil{};
    io_object_t handle = IO_OBJECT_NULL;
    UserClient* openBy = nullptr;
    bool heldElsewhere = false;
    std::vector<DeviceInterface> interfaces;
    TransferFaults faults;

private:
    Platform& m_Platform;
    const sim::DeviceModel m_Description;
    std::shared_ptr<sim::DeviceBehaviour> m_Behaviour;
    std::uint64_t m_BehaviourGeneration = 0;
};

class Bus {
public:
    explicit Bus(Platform& platform) : m_Platform(platform) {}

    // Into the lowest free port.
    sim::DeviceId plug(const sim::DeviceModel& model, std::shared_ptr<sim::DeviceBehaviour> behaviour);
    // Fails outstanding reads with kIOReturnNotResponding; the device is gone.
    void unplug(sim::DeviceId id);
    // The same, as a bus event at `when`.
    void unplugAt(sim::DeviceId id, sim::Time when);
    // A plugged-in device; null if the id is unknown, unplugged or from before a reset.
    SimDevice* find(sim::DeviceId id);
    // Every device goes without a word: no completion is posted.
    void clear();
    const std::map<sim::DeviceId, std::unique_ptr<SimDevice>>& devices() const { return m_Devices; }

private:
    unsigned freePort() const;

    Platform& m_Platform;
    std::map<sim::DeviceId, std::unique_ptr<SimDevice>> m_Devices;
    sim::DeviceId m_NextId = 1;
};

// Timeline owners of device events: one per device.
inline std::uint64_t timelineOwner(sim::DeviceId id)
{
    return id;
}

}  // namespace simplatform
