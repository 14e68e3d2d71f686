// The test bus over the simulated Mac OS X platform, on its virtual clock: the
// manager under test is the Mac OS X back end's, made by its factory.
#include <stdexcept>
#include <utility>

#include "common/IoPipeManagerFactory.h"
#include "simplatform/IOUSBLib.h"
#include "simplatform/Simulation.h"
#include "tests/conformance/TestBus.h"

namespace conformance {
namespace {

// A DeviceHandle is an index into `devices_`. The simulation itself is reached through free
// functions and is shared by the whole process, so two of these buses must not be in use at once.
class SimulatedTestBus final : public TestBus {
public:
    SimulatedTestBus()
    {
        // Comes first so that a test starts from a fresh simulation, whatever the test before it
        // did.
        sim::reset();
        // Nothing here reads the record, and long streams would fill it.
        sim::setRecording(false);
    }

    std::unique_ptr<AIoPipeManager> createManager() override
    {
        // The unique_ptr takes ownership of the manager the factory returns.
        return std::unique_ptr<AIoPipeManager>(CreatePlatformIoPipeManager());
    }

    DeviceHandle plug(const devices::Description& device, std::shared_ptr<devices::Behaviour> behaviour) override
    {
        // The probe wraps the behaviour and is shared by the simulation and this bus, which later
        // reads the outputs from it and sets refusals on it.
        auto probe = std::make_shared<sim::Probe>(std::move(behaviour));
        devices_.push_back({sim::plug(device, probe), probe});
        // Entries are appended and not removed, so handles stay valid: the first device is 0, the
        // second 1.
        return static_cast<DeviceHandle>(devices_.size() - 1);
    }

    // The entry stays in `devices_`, so a test can still ask what the device received after it has
    // gone.
    void unplug(DeviceHandle device) override { sim::unplug(at(device).id); }

    void unplugAfter(DeviceHandle device, Duration after) override
    {
        // unplugAt takes a point in time, not a delay, hence the sum with the virtual clock.
        sim::unplugAt(at(device).id, sim::now() + after);
    }

    void sendInput(DeviceHandle device, const Bytes& report) override
    {
        sim::sendInput(at(device).id, report);
    }

    void failNextInputTransfer(DeviceHandle device) override
    {
        sim::failTransfers(at(device).id, kIOUSBPipeStalled);
    }

    void failOutput(DeviceHandle device, int nth) override
    {
        if (nth < 1)
            throw std::invalid_argument("the nth output report counts from 1");
        at(device).probe->refuseOutput(nth);
    }

    std::vector<ReceivedOutput> outputsReceived(DeviceHandle device) override
    {
        return at(device).probe->outputs();
    }

    Duration now() override { return sim::now(); }
    void passTime(Duration duration) override { sim::advance(duration); }
    Duration timingTolerance() override { return Duration::zero(); }

    std::string leftovers() override { return sim::accountingReport(); }

private:
    struct Device {
        sim::DeviceId id;
        std::shared_ptr<sim::Probe> probe;
    };

    // The checked access throws std::out_of_range for an unknown handle; a negative one turns into
    // a huge index and is caught the same way.
    Device& at(DeviceHandle device) { return devices_.at(static_cast<std::size_t>(device)); }

    std::vector<Device> devices_;
};

}  // namespace

std::unique_ptr<TestBus> CreateTestBus()
{
    return std::make_unique<SimulatedTestBus>();
}

}  // namespace conformance
