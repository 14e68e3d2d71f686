#include "gadget/GadgetBus.h"

#include <stdexcept>

namespace gadget {

GadgetDevice& GadgetBus::plug(const devices::Description& description,
                                      std::shared_ptr<devices::Behaviour> behaviour,
                                      GadgetDevice::HidFunction hid)
{
    devices_.push_back(std::make_unique<GadgetDevice>(description, std::move(behaviour), hid));
    GadgetDevice& device = *devices_.back();
    device.plug();
    waitForListing(description);
    return device;
}

void GadgetBus::unplug(GadgetDevice& device)
{
    device.remove();
    waitForListing(device.description());
}

void GadgetBus::reset()
{
    std::vector<devices::Description> gone;
    for (const auto& device : devices_)
        gone.push_back(device->description());
    devices_.clear();
    for (const devices::Description& description : gone)
        waitForListing(description);
}

void GadgetBus::waitForListing(const devices::Description& description) const
{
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
            if (driver == "usbfs")
                found += name + " is still claimed\n";
            else if (GadgetDevice::isTakenByUsbhid(interface) && driver != "usbhid")
                found += name + " was not given back to usbhid\n";
        }
    }
    return found;
}

}  // namespace gadget
