// The process's one umockdev testbed: a sysfs tree and /dev of its own with a
// root hub on bus 1, where emulated devices appear and go. It is created on
// first use, before any libusb context exists (libusb's hot-plug monitor
// binds to the testbed's uevent socket when the first context starts), and
// lives until the process ends.
#pragma once

#include <string>

#include <umockdev.h>

namespace usbfs {

class Testbed {
public:
    // Fails the process with a clear message unless it runs with umockdev's
    // preload library (umockdev-wrapper, or LD_PRELOAD=libumockdev-preload.so.0).
    static Testbed& instance();

    // Adds a device from umockdev's description format (P:, N:, E:, A:, H: lines).
    void addDevice(const std::string& description);
    // The device's remove uevent, to every udev monitor of the process. A
    // monitor closed while it is sent ends the process (umockdev aborts).
    void sendRemoveEvent(const std::string& sysfsPath);
    // Takes the device's sysfs entry and node away, after its remove event.
    // An ioctl handler attached to the node keeps serving the files opened
    // before.
    void removeDevice(const std::string& sysfsPath);
    void attachIoctl(const std::string& deviceNode, UMockdevIoctlBase* handler);
    void detachIoctl(const std::string& deviceNode);
    // The testbed's copy of a file under /dev or /sys.
    std::string pathOf(const std::string& path) const;

    Testbed(const Testbed&) = delete;
    Testbed& operator=(const Testbed&) = delete;

private:
    Testbed();
    UMockdevTestbed* m_testbed;
    std::string m_root;
};

}  // namespace usbfs
