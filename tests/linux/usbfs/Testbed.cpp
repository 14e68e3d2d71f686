#include "tests/linux/usbfs/Testbed.h"

#include <dlfcn.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "tests/linux/usbfs/ProcessThreads.h"

namespace usbfs {
namespace {

// Bus 1's root hub, as every Linux machine has one: libusb refuses to start
// when /dev/bus/usb holds no node at all.
const char* const kRootHub =
    "P: /devices/usb1\n"
    "N: bus/usb/001/001\n"
    "E: SUBSYSTEM=usb\n"
    "E: DEVTYPE=usb_device\n"
    "E: DEVNAME=/dev/bus/usb/001/001\n"
    "E: BUSNUM=001\n"
    "E: DEVNUM=001\n"
    "A: busnum=1\\n\n"
    "A: devnum=1\\n\n"
    "A: devpath=0\\n\n"
    "A: idVendor=1d6b\\n\n"
    "A: idProduct=0002\\n\n"
    "A: speed=480\\n\n"
    "A: bConfigurationValue=1\\n\n"
    "A: bNumInterfaces= 1\\n\n"
    "A: dev=189:0\\n\n"
    "H: descriptors=12010002090001406b1d020000010000000109021900010100e0000904000001090000000705810304000c\n";

[[noreturn]] void fail(const std::string& what, GError* error)
{
    const std::string message = what + (error != nullptr ? std::string(": ") + error->message : "");
    if (error != nullptr)
        g_error_free(error);
    throw std::runtime_error(message);
}

}  // namespace

Testbed& Testbed::instance()
{
    static Testbed* const testbed = new Testbed();
    return *testbed;
}

Testbed::Testbed()
{
    // Loaded already, or the file accesses of the process go to the real /sys and /dev.
    if (dlopen("libumockdev-preload.so.0", RTLD_LAZY | RTLD_NOLOAD) == nullptr) {
        std::fputs("the usbfs emulation needs umockdev's preload library: run under umockdev-wrapper "
                   "or with LD_PRELOAD=libumockdev-preload.so.0\n",
                   stderr);
        std::abort();
    }
    // GLib ignores SIGPIPE for the whole process when the testbed makes its
    // first socket, so that a write to a peer just gone cannot end the
    // process. A handler the process has of its own (a virtual machine's) is
    // put back: it does not end the process either. A virtual machine that
    // checks its handlers would see the moment between: the test machines
    // preload UsbfsVmPreload, which has GLib do this before they start.
    struct sigaction pipeAction;
    sigaction(SIGPIPE, nullptr, &pipeAction);
    m_testbed = umockdev_testbed_new();
    if (pipeAction.sa_handler != SIG_DFL)
        sigaction(SIGPIPE, &pipeAction, nullptr);
    gchar* root = umockdev_testbed_get_root_dir(m_testbed);
    m_root = root;
    g_free(root);
    addDevice(kRootHub);
    // The uevent starts GLib's worker thread a moment later; once it runs,
    // the process's threads stay as they are unless a test's code adds some.
    for (int tries = 0; tries < 1000 && !hasThreadNamed("gmain"); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void Testbed::addDevice(const std::string& description)
{
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(m_testbed, description.c_str(), &error))
        fail("umockdev cannot add the device", error);
}

void Testbed::sendRemoveEvent(const std::string& sysfsPath)
{
    umockdev_testbed_uevent(m_testbed, sysfsPath.c_str(), "remove");
}

void Testbed::removeDevice(const std::string& sysfsPath)
{
    umockdev_testbed_remove_device(m_testbed, sysfsPath.c_str());
}

void Testbed::attachIoctl(const std::string& deviceNode, UMockdevIoctlBase* handler)
{
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(m_testbed, deviceNode.c_str(), handler, &error))
        fail("umockdev cannot attach the usbfs handler to " + deviceNode, error);
}

void Testbed::detachIoctl(const std::string& deviceNode)
{
    GError* error = nullptr;
    if (!umockdev_testbed_detach_ioctl(m_testbed, deviceNode.c_str(), &error))
        fail("umockdev cannot detach the usbfs handler from " + deviceNode, error);
}

std::string Testbed::pathOf(const std::string& path) const
{
    return m_root + path;
}

}  // namespace usbfs
