#include "gadget/GadgetDevice.h"

#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "gadget/FunctionFsInterface.h"
#include "gadget/HidGadgetInterface.h"

namespace gadget {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: under QEMU's emulation on a busy machine the host's enumeration
// takes seconds.
constexpr auto kPatience = 30s;

// The timeline's owner of the behaviour's actions, which a removal cancels;
// removals themselves have no owner.
constexpr std::uint64_t kBehaviourActions = 1;

devices::Time clockNow()
{
    return std::chrono::duration_cast<devices::Time>(Clock::now().time_since_epoch());
}

bool exists(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

void checkPresentable(const devices::Description& description)
{
    devices::validate(description);
    for (std::size_t i = 0; i < description.interfaces.size(); ++i) {
        if (description.interface(static_cast<std::uint8_t>(i)) == nullptr)
            throw std::invalid_argument("a gadget's interfaces are numbered from 0 without gaps");
    }
}

}  // namespace

class GadgetDevice::Entry {
public:
    explicit Entry(const GadgetDevice& device) : device_(device), lock_(device.mutex_)
    {
        if (device_.depth_++ == 0)
            device_.now_ = clockNow();
    }
    ~Entry() { --device_.depth_; }

private:
    const GadgetDevice& device_;
    std::unique_lock<std::recursive_mutex> lock_;
};

GadgetDevice::GadgetDevice(const devices::Description& description, std::shared_ptr<devices::Behaviour> behaviour,
                           HidFunction hid)
    : description_((checkPresentable(description), description)),
      probe_(std::make_shared<devices::Probe>(std::move(behaviour))),
      gadget_(description)
{
    for (std::uint8_t number = 0; number < description_.interfaces.size(); ++number) {
        const devices::Interface& interface = *description_.interface(number);
        if (interface.inputEndpoint() != nullptr)
            inputs_.emplace(number, Input{devices::InputBuffer(description_.inputBufferLimit), nullptr});
        const auto onOutput = [this](const devices::OutputReport& report) {
            const Entry entry(*this);
            return probe_->output(*this, report);
        };
        const auto input = [this, number] { return nextInput(number); };
        std::unique_ptr<Gadget::Function> function;
        InterfaceTransport* transport = nullptr;
        if (hid == HidFunction::KernelHid && interface.interfaceClass == devices::InterfaceClass::Hid) {
            auto hidFunction =
                std::make_unique<HidGadgetInterface>(gadget_.nextFunctionPath("hid"), interface, onOutput, input);
            transport = hidFunction.get();
            function = std::move(hidFunction);
        } else {
            const auto onControl = [this](const devices::ControlSetup& setup, const devices::Bytes& data) {
                const Entry entry(*this);
                return probe_->control(*this, setup, data);
            };
            auto ffs = std::make_unique<FunctionFsInterface>(gadget_.nextFunctionPath("ffs"), interface, onOutput,
                                                             onControl, input);
            functionFs_[number] = ffs.get();
            transport = ffs.get();
            function = std::move(ffs);
        }
        if (inputs_.count(number) != 0)
            inputs_.at(number).transport = transport;
        transports_.push_back(transport);
        gadget_.add(std::move(function));
    }
    timelineThread_ = std::thread([this] { runTimeline(); });
}

GadgetDevice::~GadgetDevice()
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    timelineThread_.join();
}

void GadgetDevice::plug()
{
    gadget_.plug();
    const auto end = Clock::now() + kPatience;
    while (!hostHasIt()) {
        if (Clock::now() > end)
            throw std::runtime_error("the host's kernel did not take the gadget " + description_.name);
        std::this_thread::sleep_for(20ms);
    }
    const Entry entry(*this);
    probe_->plugged(*this);
}

bool GadgetDevice::hostHasIt() const
{
    for (const devices::Interface& interface : description_.interfaces) {
        const std::string name = gadget_.hostInterfaceName(interface.number);
        if (name.empty() || !exists("/sys/bus/usb/devices/" + name))
            return false;
        if (isTakenByUsbhid(interface) && hostInterfaceDriver(interface.number) != "usbhid")
            return false;
    }
    return true;
}

void GadgetDevice::remove()
{
    const int bus = gadget_.hostBus();
    gadget_.unplug();
    const std::string device = "/sys/bus/usb/devices/" + std::to_string(bus) + "-1";
    const auto end = Clock::now() + kPatience;
    while (bus != 0 && exists(device) && Clock::now() < end)
        std::this_thread::sleep_for(20ms);
    const Entry entry(*this);
    timeline_.cancel(kBehaviourActions);
    for (auto& input : inputs_) {
        input.second.buffer.clear();
        input.second.onItsWay = false;
    }
}

bool GadgetDevice::isPlugged() const
{
    return gadget_.isPlugged();
}

void GadgetDevice::refuseOutput(int nth, std::uint8_t interfaceNumber)
{
    functionFs(interfaceNumber).refuseOutput(nth);
}

std::vector<devices::OutputReport> GadgetDevice::outputs() const
{
    const auto end = Clock::now() + kPatience;
    for (InterfaceTransport* transport : transports_) {
        while (!transport->isOutputSettled() && Clock::now() < end)
            std::this_thread::sleep_for(1ms);
    }
    return probe_->outputs();
}

std::size_t GadgetDevice::undeliveredInputReports(std::uint8_t interfaceNumber) const
{
    const Entry entry(*this);
    const auto input = inputs_.find(interfaceNumber);
    if (input == inputs_.end())
        return 0;
    return input->second.buffer.size() + (input->second.onItsWay ? 1 : 0);
}

std::uint64_t GadgetDevice::droppedInputReports(std::uint8_t interfaceNumber) const
{
    const Entry entry(*this);
    const auto input = inputs_.find(interfaceNumber);
    return input == inputs_.end() ? 0 : input->second.buffer.dropped();
}

bool GadgetDevice::isTakenByUsbhid(const devices::Interface& interface)
{
    const devices::Endpoint* input = interface.inputEndpoint();
    return interface.interfaceClass == devices::InterfaceClass::Hid && input != nullptr &&
           input->type == devices::TransferType::Interrupt;
}

std::string GadgetDevice::hostInterfaceName(int interfaceNumber) const
{
    return gadget_.hostInterfaceName(interfaceNumber);
}

std::string GadgetDevice::hostInterfaceDriver(int interfaceNumber) const
{
    return gadget_.hostInterfaceDriver(interfaceNumber);
}

devices::Time GadgetDevice::now() const
{
    const Entry entry(*this);
    return now_;
}

void GadgetDevice::sendInput(devices::Bytes report, devices::Duration after, std::uint8_t interfaceNumber)
{
    const Entry entry(*this);
    if (after <= devices::Duration::zero())
        return hold(std::move(report), interfaceNumber);
    timeline_.schedule(now_ + after, kBehaviourActions,
                       [this, report = std::move(report), interfaceNumber]() mutable {
                           hold(std::move(report), interfaceNumber);
                       });
    changed_.notify_all();
}

void GadgetDevice::hold(devices::Bytes report, std::uint8_t interfaceNumber)
{
    const auto input = inputs_.find(interfaceNumber);
    if (input == inputs_.end() || !input->second.buffer.hold(std::move(report)))
        return;  // dropped, and counted where there is a buffer
    input->second.transport->inputReady();
}

std::optional<devices::Bytes> GadgetDevice::nextInput(std::uint8_t interfaceNumber)
{
    const Entry entry(*this);
    Input& input = inputs_.at(interfaceNumber);
    input.onItsWay = false;  // the transport asks once the one before has gone
    devices::InputBuffer& buffer = input.buffer;
    if (buffer.empty())
        probe_->inputWanted(*this, interfaceNumber);
    if (buffer.empty())
        return std::nullopt;
    // The transport sends the report whole; it leaves the buffer now.
    devices::Bytes report(buffer.unsent(), buffer.unsent() + buffer.unsentSize());
    buffer.sent(report.size());
    input.onItsWay = true;
    return report;
}

void GadgetDevice::schedule(devices::Duration after, std::function<void(devices::Context&)> action)
{
    const Entry entry(*this);
    timeline_.schedule(now_ + after, kBehaviourActions, [this, action = std::move(action)] { action(*this); });
    changed_.notify_all();
}

void GadgetDevice::failInputTransfer(std::uint8_t interfaceNumber)
{
    // After the input the device holds now, as a device sends what it has first.
    const Entry entry(*this);
    const auto input = inputs_.find(interfaceNumber);
    functionFs(interfaceNumber).haltInput(input == inputs_.end() ? 0 : input->second.buffer.size());
}

void GadgetDevice::unplug(devices::Duration after)
{
    const Entry entry(*this);
    // Not here: the behaviour's call returns first, and the transport's
    // threads must be free to end.
    timeline_.schedule(now_ + after, 0, [this] { removalDue_ = true; });
    changed_.notify_all();
}

FunctionFsInterface& GadgetDevice::functionFs(std::uint8_t interfaceNumber) const
{
    const auto found = functionFs_.find(interfaceNumber);
    if (found == functionFs_.end())
        throw std::logic_error("only a FunctionFS interface can be made to stall");
    return *found->second;
}

void GadgetDevice::runTimeline()
{
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    while (!stopping_) {
        if (removalDue_) {
            removalDue_ = false;
            lock.unlock();
            remove();
            lock.lock();
            continue;
        }
        const std::optional<devices::Time> next = timeline_.next();
        const devices::Time now = clockNow();
        if (!next) {
            changed_.wait(lock);
            continue;
        }
        if (*next > now) {
            changed_.wait_for(lock, *next - now);
            continue;
        }
        auto due = timeline_.takeDue(now);
        ++depth_;
        now_ = due->first;
        due->second();
        --depth_;
    }
}

}  // namespace gadget
