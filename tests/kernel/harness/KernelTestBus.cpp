// The test bus over USB gadgets on the real kernel, in the kernel guest: the
// manager under test is the Linux back end's, over libusb over the kernel's
// own USB stack, and the devices are the device library's, served as gadgets
// on dummy_hcd (devices/gadget/). Time is real and the guest's processors
// are emulated, so waits are bounded generously: this bus checks what the
// back end does, not how fast.
#include <thread>

#include "common/IoPipeManagerFactory.h"
#include "gadget/GadgetDevice.h"
#include "tests/conformance/TestBus.h"
#include "tests/kernel/support/HostListing.h"

namespace conformance {
namespace {

using namespace std::chrono_literals;
using gadget::GadgetDevice;

// How far a measured wait may lie beyond its limit: QEMU's emulated
// processors on a busy machine swing by several times.
constexpr Duration kTimingTolerance = 2s;

class KernelTestBus final : public TestBus {
public:
    std::unique_ptr<AIoPipeManager> createManager() override
    {
        return std::unique_ptr<AIoPipeManager>(CreatePlatformIoPipeManager());
    }

    // Once the host's kernel has the device, its HID interfaces under
    // usbhid, and libusb lists it.
    DeviceHandle plug(const devices::Description& description, std::shared_ptr<devices::Behaviour> behaviour) override
    {
        auto device = std::make_unique<GadgetDevice>(description, std::move(behaviour));
        device->plug();
        devices_.push_back(std::move(device));
        waitForListing(description);
        return static_cast<DeviceHandle>(devices_.size() - 1);
    }

    // Once the host's kernel and libusb have let it go.
    void unplug(DeviceHandle device) override
    {
        at(device).remove();
        waitForListing(at(device).description());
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

    // Interfaces still claimed, and HID interfaces left without usbhid,
    // once every pipe and the manager are gone.
    std::string leftovers() override
    {
        std::string found;
        for (const auto& device : devices_) {
            if (!device->isPlugged())
                continue;
            for (const devices::Interface& interface : device->description().interfaces) {
                const std::string driver = device->hostInterfaceDriver(interface.number);
                const std::string name =
                    "interface " + std::to_string(interface.number) + " of " + device->description().name;
                if (driver == "usbfs")
                    found += name + " is still claimed\n";
                else if (usbhidTakes(interface) && driver != "usbhid")
                    found += name + " was not given back to usbhid\n";
            }
        }
        return found;
    }

private:
    GadgetDevice& at(DeviceHandle device) { return *devices_.at(static_cast<std::size_t>(device)); }

    static bool usbhidTakes(const devices::Interface& interface)
    {
        const devices::Endpoint* input = interface.inputEndpoint();
        return interface.interfaceClass == devices::InterfaceClass::Hid && input != nullptr &&
               input->type == devices::TransferType::Interrupt;
    }

    // Until libusb lists as many devices of these identifiers as are plugged.
    void waitForListing(const devices::Description& description)
    {
        std::size_t plugged = 0;
        for (const auto& device : devices_) {
            const devices::Description& other = device->description();
            if (device->isPlugged() && other.vendorId == description.vendorId &&
                other.productId == description.productId)
                ++plugged;
        }
        if (!listing_.waitFor(description.vendorId, description.productId, plugged))
            throw std::runtime_error("libusb does not list the gadgets as plugged: is udevd running?");
    }

    kerneltests::HostListing listing_;
    std::vector<std::unique_ptr<GadgetDevice>> devices_;
};

}  // namespace

std::unique_ptr<TestBus> CreateTestBus()
{
    return std::make_unique<KernelTestBus>();
}

}  // namespace conformance
