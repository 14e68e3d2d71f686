/*
 * Plugs and unplugs gadget devices, returning from either only once libusb's listing agrees, and
 * reports interfaces left with the wrong driver. Unplugged devices stay in the list, so references
 * handed out remain valid as long as the bus; the count and the report therefore go by
 * isPlugged().
 */
#include "tests/kernel/support/GadgetBus.h"

#include <stdexcept>

namespace kerneltests {

gadget::GadgetDevice& GadgetBus::plug(const devices::Description& description,
                                      std::shared_ptr<devices::Behaviour> behaviour,
                                      gadget::GadgetDevice::HidFunction hid)
{
    devices_.push_back(std::make_unique<gadget::GadgetDevice>(description, std::move(behaviour), hid));
    gadget::GadgetDevice& device = *devices_.back();
    device.plug();
    waitForListing(description);
    return device;
}

void GadgetBus::unplug(gadget::GadgetDevice& device)
{
    device.remove();
    waitForListing(device.description());
}

void GadgetBus::waitForListing(const devices::Description& description) const
{
    // The wait is for a number, not mere presence: with two gadgets of the same IDs plugged,
    // unplugging one waits for 1, and unplugging the other for 0.
    std::size_t plugged = 0;
    for (const auto& device : devices_) {
        const devices::Description& other = device->description();
        if (device->isPlugged() && other.vendorId == description.vendorId && other.productId == description.productId)
            ++plugged;
    }
    if (!listing_.waitFor(description.vendorId, description.productId, plugged))
        throw std::runtime_error("libusb does not list the gadgets that are plugged: is udevd running?");
}

std::string GadgetBus::leftovers() const
{
    std::string found;
    for (const auto& device : devices_) {
        if (!device->isPlugged())
            continue;
        for (const devices::Interface& interface : device->description().interfaces) {
            const std::string driver = device->hostInterfaceDriver(interface.number);
            const std::string name =
                "interface " + std::to_string(interface.number) + " of " + device->description().name;
            // usbfs is the driver an interface shows while a user-space program claims it, so
            // finding it here means a claim was not released.
            if (driver == "usbfs")
                found += name + " is still claimed\n";
            else if (gadget::GadgetDevice::isTakenByUsbhid(interface) && driver != "usbhid")
                found += name + " was not given back to usbhid\n";
        }
    }
    return found;
}

}  // namespace kerneltests
