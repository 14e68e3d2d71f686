// The gadget devices plugged for a test or the example, with the host's
// view of them: a plug or an unplug returns once the host's kernel and
// libusb see the devices as plugged, so that the back end's next
// enumeration does too.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gadget/GadgetDevice.h"
#include "gadget/HostListing.h"

namespace gadget {

class GadgetBus {
public:
    GadgetDevice& plug(const devices::Description& description, std::shared_ptr<devices::Behaviour> behaviour,
                       GadgetDevice::HidFunction hid = GadgetDevice::HidFunction::FunctionFs);
    void unplug(GadgetDevice& device);
    // Every device goes, and is forgotten.
    void reset();
    // Until libusb lists as many devices of the description's identifiers
    // as are plugged; throws if it does not.
    void waitForListing(const devices::Description& description) const;

    // On every plugged device: interfaces still claimed, and HID interfaces
    // not given back to usbhid, one per line; "" when none. Called with no
    // pipe or manager alive.
    std::string leftovers() const;

private:
    HostListing listing_;
    std::vector<std::unique_ptr<GadgetDevice>> devices_;
};

}  // namespace gadget
