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

// Passes everything on to the device's behaviour and keeps each output report
// it is given, with the setup fields of the SET_REPORT that carried it.
class RecordingBehaviour final : public sim::DeviceBehaviour {
public:
    explicit RecordingBehaviour(std::shared_ptr<sim::DeviceBehaviour> inner) : inner_(std::move(inner)) {}

    void plugged(sim::DeviceContext& device) override { inner_->plugged(device); }
    void inputWanted(sim::DeviceContext& device, std::uint8_t interfaceNumber) override
    {
        inner_->inputWanted(device, interfaceNumber);
    }

    // The base class hands a SET_REPORT on to output(); the stock behaviours
    // take no other control request.
    sim::ControlReply control(sim::DeviceContext& device, const sim::ControlSetup& setup,
                              const sim::Bytes& data) override
    {
        setup_ = setup;
        return DeviceBehaviour::control(device, setup, data);
    }

    void output(sim::DeviceContext& device, const sim::OutputReport& report) override
    {
        ReceivedOutput received;
        received.data = report.data;
        if (report.route == sim::OutputReport::Route::SetReport) {
            received.route = OutputRoute::SetReport;
            received.bmRequestType = setup_.bmRequestType;
            received.bRequest = setup_.bRequest;
            received.wValue = setup_.wValue;
            received.wIndex = setup_.wIndex;
            received.wLength = setup_.wLength;
        }
        received_.push_back(std::move(received));
        inner_->output(device, report);
    }

    const std::vector<ReceivedOutput>& received() const { return received_; }

private:
    const std::shared_ptr<sim::DeviceBehaviour> inner_;
    sim::ControlSetup setup_;
    std::vector<ReceivedOutput> received_;
};

sim::DeviceModel modelOf(const DeviceShape& shape)
{
    sim::DeviceModel model;
    model.name = "conformance device";
    model.vendorId = shape.vendorId;
    model.productId = shape.productId;
    model.configurationValue = shape.configurationValue;
    model.controlMaxPacketSize = shape.controlMaxPacketSize;
    const std::uint8_t interfaces = shape.hasSecondInterface ? 2 : 1;
    for (std::uint8_t number = 0; number < interfaces; ++number) {
        // Endpoints 0x81 and 0x02 on interface 0, 0x83 and 0x04 on interface 1.
        const auto first = static_cast<std::uint8_t>(1 + 2 * number);
        sim::Interface interface{number, {}};
        if (shape.hasInterruptIn)
            interface.endpoints.push_back(sim::interruptIn(first, shape.inputMaxPacketSize));
        if (shape.route == OutputRoute::InterruptOut) {
            interface.endpoints.push_back(
                sim::interruptOut(static_cast<std::uint8_t>(first + 1), shape.outputMaxPacketSize));
        }
        // Interface 1 comes first in the registry, so that a back end that
        // matched any interface would open it before interface 0.
        model.interfaces.insert(model.interfaces.begin(), std::move(interface));
    }
    return model;
}

std::shared_ptr<sim::DeviceBehaviour> behaviourOf(const Behaviour& behaviour, const DeviceShape& shape)
{
    switch (behaviour.kind) {
    case Behaviour::Kind::Silent:
        return sim::silent();
    case Behaviour::Kind::Echo:
        return sim::echo(behaviour.latency, shape.inputMaxPacketSize);
    case Behaviour::Kind::Stream:
        return sim::stream(behaviour.interval, shape.inputMaxPacketSize, behaviour.count);
    }
    throw std::invalid_argument("unknown behaviour");
}

class SimulatedTestBus final : public TestBus {
public:
    SimulatedTestBus()
    {
        sim::reset();
        // Nothing here reads the record, and long streams would fill it.
        sim::setRecording(false);
    }

    std::unique_ptr<AIoPipeManager> createManager() override
    {
        return std::unique_ptr<AIoPipeManager>(CreatePlatformIoPipeManager());
    }

    DeviceHandle plug(const DeviceShape& shape, const Behaviour& behaviour) override
    {
        auto recording = std::make_shared<RecordingBehaviour>(behaviourOf(behaviour, shape));
        devices_.push_back({sim::plug(modelOf(shape), recording), shape.route, recording});
        return static_cast<DeviceHandle>(devices_.size() - 1);
    }

    void unplug(DeviceHandle device) override { sim::unplug(at(device).id); }

    void unplugAfter(DeviceHandle device, Duration after) override
    {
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

    // The platform call that carries the report fails as at a stall, before
    // the device sees it. The count is of every device's calls of that kind,
    // which is the device's own count while only it is written to.
    void failOutput(DeviceHandle device, int nth) override
    {
        if (nth < 1)
            throw std::invalid_argument("the nth output report counts from 1");
        const bool setReport = at(device).route == OutputRoute::SetReport;
        sim::failCall(setReport ? "DeviceRequest" : "WritePipe", kIOUSBPipeStalled, nth);
    }

    std::vector<ReceivedOutput> outputsReceived(DeviceHandle device) override
    {
        return at(device).behaviour->received();
    }

    Duration now() override { return sim::now(); }
    void passTime(Duration duration) override { sim::advance(duration); }
    Duration timingTolerance() override { return Duration::zero(); }

    std::string leftovers() override { return sim::accountingReport(); }

private:
    struct Device {
        sim::DeviceId id;
        OutputRoute route;
        std::shared_ptr<RecordingBehaviour> behaviour;
    };

    Device& at(DeviceHandle device) { return devices_.at(static_cast<std::size_t>(device)); }

    std::vector<Device> devices_;
};

}  // namespace

std::unique_ptr<TestBus> CreateTestBus()
{
    return std::make_unique<SimulatedTestBus>();
}

}  // namespace conformance
