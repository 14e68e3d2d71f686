// The test bus over the simulated Mac OS X platform, on its virtual clock: the
// manager under test is the Mac OS X back end's, made by its factory. A
// device's handle is its sim::DeviceId, so that the back end's own tests can
// reach it through the platform's controls as well.
#include <map>
#include <stdexcept>
#include <utility>

#include "common/IoPipeManagerFactory.h"
#include "simplatform/IOUSBLib.h"
#include "simplatform/Simulation.h"
#include "tests/conformance/TestBus.h"

namespace conformance {
namespace {

class SimulatedTestBus final : public TestBus {
public:
    SimulatedTestBus()
    {
        sim::reset();
        // Long streams would fill the record; a test that reads it marks
        // where it starts.
        sim::setRecording(false);
    }

    std::unique_ptr<AIoPipeManager> createManager() override
    {
        return std::unique_ptr<AIoPipeManager>(CreatePlatformIoPipeManager());
    }

    DeviceHandle plug(const devices::Description& device, std::shared_ptr<devices::Behaviour> behaviour) override
    {
        auto probe = std::make_shared<sim::Probe>(std::move(behaviour));
        const sim::DeviceId id = sim::plug(device, probe);
        probes_[id] = probe;
        return static_cast<DeviceHandle>(id);
    }

    void unplug(DeviceHandle device) override { sim::unplug(idOf(device)); }

    void unplugAfter(DeviceHandle device, Duration after) override
    {
        sim::unplugAt(idOf(device), sim::now() + after);
    }

    void sendInput(DeviceHandle device, const Bytes& report) override { sim::sendInput(idOf(device), report); }

    void failNextInputTransfer(DeviceHandle device) override
    {
        sim::failTransfers(idOf(device), kIOUSBPipeStalled);
    }

    void failOutput(DeviceHandle device, int nth) override
    {
        if (nth < 1)
            throw std::invalid_argument("the nth output report counts from 1");
        probeOf(device).refuseOutput(nth);
    }

    std::vector<ReceivedOutput> outputsReceived(DeviceHandle device) override
    {
        return probeOf(device).outputs();
    }

    Duration now() override { return sim::now(); }
    void passTime(Duration duration) override { sim::advance(duration); }
    Duration timingTolerance() override { return Duration::zero(); }

    std::string leftovers() override { return sim::accountingReport(); }

private:
    static sim::DeviceId idOf(DeviceHandle device) { return static_cast<sim::DeviceId>(device); }
    sim::Probe& probeOf(DeviceHandle device) { return *probes_.at(idOf(device)); }

    std::map<sim::DeviceId, std::shared_ptr<sim::Probe>> probes_;
};

}  // namespace

std::unique_ptr<TestBus> CreateTestBus()
{
    return std::make_unique<SimulatedTestBus>();
}

}  // namespace conformance
