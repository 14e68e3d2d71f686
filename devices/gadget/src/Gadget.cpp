#include "gadget/Gadget.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>

namespace gadget {
namespace {

const std::string kGadgets = "/sys/kernel/config/usb_gadget/";
const std::string kUdcs = "/sys/class/udc/";

std::string hex(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

std::vector<std::string> folderEntries(const std::string& path)
{
    std::vector<std::string> names;
    if (DIR* folder = ::opendir(path.c_str())) {
        while (const dirent* entry = ::readdir(folder)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(folder);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// UDCs are taken one gadget at a time, by every gadget of the process.
std::mutex& udcMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string uniqueName()
{
    static std::atomic<int> counter{0};
    return "nativeiopipe" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

}  // namespace

Gadget::Gadget(const devices::Description& description)
    : name_(uniqueName()),
      configurationValue_(description.configurationValue),
      folder_(kGadgets + name_),
      strings_(folder_.path() + "/strings/0x409"),
      configuration_(folder_.path() + "/configs/c." + std::to_string(description.configurationValue))
{
    const std::string& path = folder_.path();
    writeFile(path + "/idVendor", hex(description.vendorId));
    writeFile(path + "/idProduct", hex(description.productId));
    writeFile(path + "/bcdDevice", hex(0x0100));
    writeFile(path + "/bcdUSB", hex(0x0200));
    const auto writeString = [&](const char* name, const std::optional<std::string>& text) {
        if (text)
            writeFile(strings_.path() + "/" + name, *text);
    };
    writeString("manufacturer", description.strings.manufacturer);
    writeString("product", description.strings.product);
    writeString("serialnumber", description.strings.serialNumber);
    writeFile(configuration_.path() + "/MaxPower", "100");
}

Gadget::~Gadget()
{
    try {
        unplug();
    } catch (const std::exception&) {
        // Removing the functions below fails too then; the guest takes what is left.
    }
    for (auto link = links_.rbegin(); link != links_.rend(); ++link) {
        try {
            removeLink(*link);
        } catch (const std::exception&) {
        }
    }
    while (!functions_.empty())
        functions_.pop_back();
}

std::string Gadget::nextFunctionPath(const std::string& type) const
{
    return folder_.path() + "/functions/" + type + "." + name_ + "_" + std::to_string(functions_.size());
}

void Gadget::add(std::unique_ptr<Function> function)
{
    const std::string path = function->configfsPath();
    functions_.push_back(std::move(function));
    const std::string link = configuration_.path() + path.substr(path.find_last_of('/'));
    makeLink(path, link);
    links_.push_back(link);
}

void Gadget::plug()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!udc_.empty())
        return;
    std::lock_guard<std::mutex> udcLock(udcMutex());
    int lastError = ENODEV;
    for (const std::string& udc : folderEntries(kUdcs)) {
        try {
            // A UDC that another gadget holds refuses.
            writeFile(folder_.path() + "/UDC", udc);
            udc_ = udc;
            break;
        } catch (const std::system_error& error) {
            lastError = error.code().value();
        }
    }
    if (udc_.empty())
        throw std::system_error(lastError, std::generic_category(), "no free UDC for gadget " + name_);
    // dummy_udc.N's host side is dummy_hcd.N, whose root hub is usbB.
    const std::string controller =
        "/sys/devices/platform/dummy_hcd." + udc_.substr(udc_.find_last_of('.') + 1) + "/";
    for (const std::string& entry : folderEntries(controller)) {
        unsigned bus = 0;
        char rest = 0;
        if (std::sscanf(entry.c_str(), "usb%u%c", &bus, &rest) == 1)
            hostBus_ = static_cast<int>(bus);
    }
    for (auto& function : functions_)
        function->plugged();
}

void Gadget::unplug()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (udc_.empty())
        return;
    for (auto& function : functions_)
        function->unplugging();
    writeFile(folder_.path() + "/UDC", "\n");
    udc_.clear();
    hostBus_ = 0;
}

bool Gadget::isPlugged() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return !udc_.empty();
}

int Gadget::hostBus() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return hostBus_;
}

std::string Gadget::hostDevicePath() const
{
    const int bus = hostBus();
    if (bus == 0)
        return "";
    const std::string device = "/sys/bus/usb/devices/" + std::to_string(bus) + "-1";
    return ::access((device + "/idVendor").c_str(), F_OK) == 0 ? device : "";
}

std::string Gadget::hostInterfaceName(int interface) const
{
    const std::string device = hostDevicePath();
    if (device.empty())
        return "";
    return device.substr(device.find_last_of('/') + 1) + ":" + std::to_string(configurationValue_) + "." +
           std::to_string(interface);
}

std::string Gadget::hostInterfaceDriver(int interface) const
{
    const std::string name = hostInterfaceName(interface);
    if (name.empty())
        return "";
    const std::string link = "/sys/bus/usb/devices/" + name + "/driver";
    char target[256];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length < 0)
        return "";
    target[length] = '\0';
    const std::string driver = target;
    return driver.substr(driver.find_last_of('/') + 1);
}

}  // namespace gadget
