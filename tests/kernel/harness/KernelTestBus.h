// The test bus over USB gadgets on the real kernel, in the kernel guest: the
// manager under test is the Linux back end's, over libusb over the kernel's
// own USB stack, and the devices are the device library's, served as gadgets
// on dummy_hcd (devices/gadget/). Time is real and the guest's processors
// are emulated, so waits are bounded generously: this bus checks what the
// back end does, not how fast.
#pragma once

#include <thread>
#include <vector>

#include "gadget/GadgetBus.h"
#include "tests/conformance/TestBus.h"

namespace conformance {

using namespace std::chrono_literals;
using gadget::GadgetDevice;

// How far a measured wait may lie beyond its limit, and how long input
// may take to reach the host: QEMU's emulated processors on a busy machine
// swing by several times.
constexpr Duration kTimingTolerance = 2s;
constexpr Duration kInputDelay = 2s;

class KernelTestBus final : public TestBus {
public:
    std::unique_ptr<AIoPipeManager> createManager() override;

    // Once the host's kernel has the device, its HID interfaces under
    // usbhid, and libusb lists it.
    DeviceHandle plug(const devices::Description& description, std::shared_ptr<devices::Behaviour> behaviour) override
    {
        return plug(description, std::move(behaviour), GadgetDevice::HidFunction::FunctionFs);
    }
    // The same, with the HID interfaces served as `hid` says (f_hid, say).
    DeviceHandle plug(const devices::Description& description, std::shared_ptr<devices::Behaviour> behaviour,
                      GadgetDevice::HidFunction hid)
    {
        devices_.push_back(&bus_.plug(description, std::move(behaviour), hid));
        return static_cast<DeviceHandle>(devices_.size() - 1);
    }

    // Once the host's kernel and libusb have let it go. Input the host is
    // reading reaches it first, as it would have at once on a model that
    // answers in the host's own call; input it is not reading stays.
    void unplug(DeviceHandle device) override
    {
        const auto end = std::chrono::steady_clock::now() + kInputDelay;
        while (at(device).undeliveredInputReports() > 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(10ms);
        bus_.unplug(at(device));
    }
    void unplugAfter(DeviceHandle device, Duration after) override { at(device).unplug(after); }
    void sendInput(DeviceHandle device, const Bytes& report) override { at(device).sendInput(report); }
    // The input endpoint stalls until the host clears the halt: a gadget
    // fails an IN transfer no other way.
    void failNextInputTransfer(DeviceHandle device) override { at(device).failInputTransfer(); }
    void failOutput(DeviceHandle device, int nth) override { at(device).refuseOutput(nth); }

    std::vector<ReceivedOutput> outputsReceived(DeviceHandle device) override { return at(device).outputs(); }

    Duration now() override { return std::chrono::steady_clock::now().time_since_epoch(); }
    void passTime(Duration duration) override { std::this_thread::sleep_for(duration); }
    Duration timingTolerance() override { return kTimingTolerance; }
    Duration inputDelay() override { return kInputDelay; }

    std::string leftovers() override { return bus_.leftovers(); }

    // The gadget device behind a handle, for what only this bus can tell or do.
    GadgetDevice& at(DeviceHandle device) { return *devices_.at(static_cast<std::size_t>(device)); }

private:
    gadget::GadgetBus bus_;
    std::vector<GadgetDevice*> devices_;
};

}  // namespace conformance
