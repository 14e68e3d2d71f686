// A USB gadget under configfs: the identity and strings of a device
// description, one configuration whose functions are its interfaces,
// numbered in the order they are added. Plugging binds it to a free UDC of
// dummy_hcd, whose host side then enumerates it as a device on a bus of its
// own; unplugging unbinds it, as pulling the cable would.
//
// Needs root, configfs at /sys/kernel/config and the gadget modules loaded:
// the kernel guest's session sets these up.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devices/Description.h"
#include "gadget/Files.h"

namespace gadget {

class Gadget {
public:
    class Function;

    // The description's identifiers, configuration value and strings; its
    // interfaces are added as functions.
    explicit Gadget(const devices::Description& description);
    // Unplugs, ends the functions and removes what configfs holds of it.
    ~Gadget();
    Gadget(const Gadget&) = delete;
    Gadget& operator=(const Gadget&) = delete;

    // The folder under functions/ that the next function makes, named
    // <type>.<instance>: its instance name is unique.
    std::string nextFunctionPath(const std::string& type) const;
    // Takes the function, whose configfs entry is ready, and links it into
    // the configuration as the next interface.
    void add(std::unique_ptr<Function> function);

    void plug();
    void unplug();
    bool isPlugged() const;

    // The host's bus the gadget is on while plugged (dummy_hcd gives each
    // UDC a host controller of its own, with the gadget on its one port).
    int hostBus() const;
    // The host's view of the device while plugged: its sysfs folder
    // (/sys/bus/usb/devices/B-1), "" until the host has enumerated it.
    std::string hostDevicePath() const;
    // The host's name of an interface ("B-1:C.I"), "" until the host has
    // enumerated the device.
    std::string hostInterfaceName(int interface) const;
    // The driver the host's kernel has bound to an interface: "usbhid",
    // "usbfs" while a program claims it, "" for none.
    std::string hostInterfaceDriver(int interface) const;

private:
    const std::string name_;
    const std::uint8_t configurationValue_;
    Folder folder_;
    Folder strings_;
    Folder configuration_;
    std::vector<std::unique_ptr<Function>> functions_;
    std::vector<std::string> links_;
    mutable std::mutex mutex_;
    std::string udc_;  // while plugged
    int hostBus_ = 0;
};

// What each kind of function is to the gadget: the configfs entry it made
// under functions/, which the configuration links to, and what it does when
// the gadget binds and before it unbinds.
class Gadget::Function {
public:
    virtual ~Function() = default;
    virtual const std::string& configfsPath() const = 0;
    virtual void plugged() {}
    virtual void unplugging() {}
};

}  // namespace gadget
