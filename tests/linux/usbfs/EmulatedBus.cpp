/*
 * Holds the devices of one emulated bus and turns test requests into changes of a device's state,
 * of the umockdev testbed, or of both. Plugging makes a record and an ioctl handler, shows the
 * device to the host, then starts its behaviour. Unplugging only marks the record, so what the
 * device took in stays readable until a reset forgets it. One mutex guards the records, and steps
 * that lock it again or join timers run outside it. Changes a waiting host call may depend on are
 * followed by a notify of m_changed.
 */
#include "tests/linux/usbfs/EmulatedBus.h"

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <umockdev.h>

#include "devices/Descriptors.h"
#include "tests/linux/usbfs/ProcessThreads.h"
#include "tests/linux/usbfs/Testbed.h"

namespace usbfs {
namespace {

constexpr unsigned kBus = 1;
constexpr std::uint8_t kLastAddress = 127;
// umockdev notices a close on its worker thread, which a busy machine may keep
// waiting: the longest wait for that; only a file still open waits it out.
constexpr auto kCloseNoticeWait = std::chrono::seconds(1);

std::string threeDigits(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%03u", value);
    return text;
}

// Padded to four lowercase digits, as sysfs writes idVendor and idProduct: 0x5ac gives "05ac".
std::string hex4(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

std::string hexOf(const Bytes& bytes)
{
    std::string text;
    for (std::uint8_t byte : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

// The device in umockdev's description format, with the attributes libusb
// reads from sysfs and those of the device's strings; "\\n" is a line feed in
// an attribute's value. The strings go in hexadecimal, as they are.
std::string descriptionOf(const devices::Description& device, std::uint8_t port, std::uint8_t address)
{
    const std::string number = threeDigits(address);
    // The kernel's numbering of usbfs nodes, 128 minors to a bus: address 2 on bus 1 gives 0 * 128
    // + 2 - 1 = 1, so the dev attribute reads 189:1.
    const unsigned minor = (kBus - 1) * 128 + address - 1U;
    Bytes descriptors = devices::deviceDescriptor(device);
    const Bytes configuration = devices::configurationDescriptor(device);
    descriptors.insert(descriptors.end(), configuration.begin(), configuration.end());

    std::ostringstream text;
    // One-byte values go through unsigned(), as a stream prints a uint8_t as a character. std::hex
    // is meant for the PRODUCT line alone: without the std::dec after it, the decimal attributes
    // below would come out in hexadecimal.
    text << "P: /devices/usb1/1-" << unsigned(port) << "\n"
         << "N: bus/usb/001/" << number << "\n"
         << "E: SUBSYSTEM=usb\n"
         << "E: DEVTYPE=usb_device\n"
         << "E: DEVNAME=/dev/bus/usb/001/" << number << "\n"
         << "E: BUSNUM=001\n"
         << "E: DEVNUM=" << number << "\n"
         << "E: PRODUCT=" << std::hex << device.vendorId << "/" << device.productId << "/100\n" << std::dec
         << "A: busnum=" << kBus << "\\n\n"
         << "A: devnum=" << unsigned(address) << "\\n\n"
         << "A: devpath=" << unsigned(port) << "\\n\n"
         << "A: idVendor=" << hex4(device.vendorId) << "\\n\n"
         << "A: idProduct=" << hex4(device.productId) << "\\n\n"
         << "A: speed=12\\n\n"
         << "A: bConfigurationValue=" << unsigned(device.configurationValue) << "\\n\n"
         << "A: bNumInterfaces=" << device.interfaces.size() << "\\n\n"
         << "A: bMaxPacketSize0=" << unsigned(device.controlMaxPacketSize) << "\\n\n"
         << "A: dev=189:" << minor << "\\n\n"
         << "H: descriptors=" << hexOf(descriptors) << "\n";
    const std::pair<const char*, const std::optional<std::string>&> strings[] = {
        {"manufacturer", device.strings.manufacturer},
        {"product", device.strings.product},
        {"serial", device.strings.serialNumber}};
    for (const auto& [name, value] : strings) {
        // A string the device lacks gets no attribute file; an empty one gets a file with just the
        // line feed, 0a.
        if (value)
            text << "H: " << name << "=" << hexOf(Bytes(value->begin(), value->end())) << "0a\n";
    }
    return text.str();
}

}  // namespace

EmulatedBus& EmulatedBus::instance()
{
    // Never destroyed, so umockdev's worker thread and the timers can still use the bus while the
    // process exits.
    static EmulatedBus* const bus = new EmulatedBus();
    return *bus;
}

EmulatedBus::EmulatedBus()
{
    Testbed::instance();
}

// Called with m_mutex held; the reference is good while it stays held, since reset erases records
// under the same lock. An id that a reset has forgotten throws like an unknown one.
EmulatedBus::DeviceRecord& EmulatedBus::recordOf(DeviceId device)
{
    auto found = m_devices.find(device);
    if (found == m_devices.end())
        throw std::invalid_argument("no emulated device " + std::to_string(device));
    return found->second;
}

EmulatedDevice& EmulatedBus::deviceOf(DeviceId device)
{
    return *recordOf(device).device;
}

// Wraps from 127 to 2: after 126 comes 127, then 2. Unplugged devices keep their address until a
// reset forgets them, so the node paths of all records stay distinct. The 127 tries cover all 126
// addresses from 2 to 127.
std::uint8_t EmulatedBus::freeAddress() const
{
    // As the kernel does: the next address after the last one given, skipping
    // those in use, so that a replugged device has a new one.
    std::uint8_t address = m_lastAddress;
    for (int tries = 0; tries < kLastAddress; ++tries) {
        address = address >= kLastAddress ? 2 : static_cast<std::uint8_t>(address + 1);
        bool isUsed = false;
        for (const auto& entry : m_devices)
            isUsed = isUsed || entry.second.address == address;
        if (!isUsed)
            return address;
    }
    throw std::runtime_error("bus 1 has no free address");
}

// Unlike an address, a port is free again once its device is unplugged. The lowest free one is
// taken: with 1 and 3 in use, 2.
std::uint8_t EmulatedBus::freePort() const
{
    for (std::uint8_t port = 1;; ++port) {
        bool isUsed = false;
        for (const auto& entry : m_devices)
            isUsed = isUsed || (entry.second.isPlugged && entry.second.port == port);
        if (!isUsed)
            return port;
    }
}

// The lock is free while the testbed shows the device, since the host may react at once with
// ioctls that need it. The record is stored before that, so those ioctls find their device.
DeviceId EmulatedBus::plug(const devices::Description& device, std::shared_ptr<devices::Behaviour> behaviour,
                           NodeAccess access)
{
    DeviceId id;
    std::string description;
    std::string node;
    UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        id = ++m_lastDevice;
        DeviceRecord record;
        record.port = freePort();
        record.address = freeAddress();
        m_lastAddress = record.address;
        record.sysfsPath = "/sys/devices/usb1/1-" + std::to_string(record.port);
        record.node = "/dev/bus/usb/001/" + threeDigits(record.address);
        record.handler = handler;
        record.isPlugged = true;
        // The device calls this from its own methods, which the bus runs with the lock held, as
        // unplugAt requires.
        record.device = std::make_unique<EmulatedDevice>(
            device, std::move(behaviour), [this, id](Clock::time_point at) { unplugAt(id, at); });
        description = descriptionOf(device, record.port, record.address);
        node = record.node;
        m_devices.emplace(id, std::move(record));
    }
    // The handler carries the id rather than a pointer to the record, which a reset may move away.
    // It is connected and attached before addDevice announces the node, so the host's first ioctl
    // already has an answer.
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(onIoctl), GINT_TO_POINTER(id));
    Testbed& testbed = Testbed::instance();
    testbed.attachIoctl(node, handler);
    testbed.addDevice(description);
    if (access == NodeAccess::Denied)
        denyAccess(id);
    {
        // Looked up again because the lock was free in between: if another thread has unplugged
        // the device by now, its behaviour must not start.
        std::lock_guard<std::mutex> lock(m_mutex);
        DeviceRecord& record = recordOf(id);
        if (record.isPlugged)
            record.device->start();
    }
    m_changed.notify_all();
    return id;
}

// A second call finds isPlugged false and returns, so a timer and a test may both unplug the same
// device.
void EmulatedBus::unplug(DeviceId device)
{
    std::string sysfsPath;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        DeviceRecord& record = recordOf(device);
        if (!record.isPlugged)
            return;
        record.isPlugged = false;
        record.device->remove();
        sysfsPath = record.sysfsPath;
        // Out before the host can see its transfers fail (its ioctls wait for
        // the lock): a host that sees them fail may close its libusb context,
        // and with it its udev monitor, at once, and an unplug on a timer's
        // thread would then be sending to that monitor.
        Testbed::instance().sendRemoveEvent(sysfsPath);
    }
    m_changed.notify_all();
    Testbed::instance().removeDevice(sysfsPath);
}

void EmulatedBus::unplugAfter(DeviceId device, Duration after)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Throws for an unknown id here, in the caller; on the timer's thread the exception would end
    // the process.
    recordOf(device);
    unplugAt(device, Clock::now() + after);
}

// Each call starts a thread that waits until `at`. wait_until returns the value of m_isResetting,
// so other notifies of m_changed only make it check again, and true means the reset came first.
// The timer is counted here, not by its thread, so threadLeftovers expects it even before it runs.
void EmulatedBus::unplugAt(DeviceId device, Clock::time_point at)
{
    ++m_waitingTimers;
    m_timers.emplace_back([this, device, at] {
        std::unique_lock<std::mutex> timerLock(m_mutex);
        const bool isCancelled = m_changed.wait_until(timerLock, at, [this] { return m_isResetting; });
        --m_waitingTimers;
        // unplug locks m_mutex, which is not recursive, so it has to be free by then.
        timerLock.unlock();
        if (!isCancelled)
            unplug(device);
    });
}

std::string EmulatedBus::threadLeftovers()
{
    std::size_t expected;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // With 3 threads at the last reset and 1 timer waiting, 4 are expected; a count of 6 is
        // then reported as 2 more.
        expected = m_threadsAtReset + m_waitingTimers;
    }
    // A thread just joined may take a moment to leave the kernel's list.
    const std::size_t threads = waitForThreads(expected, std::chrono::seconds(1));
    if (threads <= expected)
        return "";
    return std::to_string(threads - expected) + " thread(s) more than at the last reset: " +
           threadNames() + "\n";
}

bool EmulatedBus::isPlugged(DeviceId device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return recordOf(device).isPlugged;
}

void EmulatedBus::sendInput(DeviceId device, const Bytes& report)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        EmulatedDevice& target = deviceOf(device);
        // Scheduled reports that are already due are sent first, so this one takes its place
        // behind them.
        target.advance(Clock::now());
        target.sendInput(report);
    }
    m_changed.notify_all();
}

void EmulatedBus::failNextInputTransfer(DeviceId device)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        deviceOf(device).failInputTransfer();
    }
    m_changed.notify_all();
}

void EmulatedBus::failOutput(DeviceId device, int nth)
{
    if (nth < 1)
        throw std::invalid_argument("the nth output report counts from 1");
    std::lock_guard<std::mutex> lock(m_mutex);
    deviceOf(device).probe().refuseOutput(nth);
}

std::vector<devices::OutputReport> EmulatedBus::outputsReceived(DeviceId device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return deviceOf(device).probe().outputs();
}

void EmulatedBus::setInputQueueLimit(DeviceId device, std::size_t reports)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    deviceOf(device).setInputQueueLimit(reports);
}

std::uint64_t EmulatedBus::droppedInputReports(DeviceId device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    EmulatedDevice& target = deviceOf(device);
    target.advance(Clock::now());
    return target.droppedInputReports();
}

std::size_t EmulatedBus::queuedInputReports(DeviceId device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    EmulatedDevice& target = deviceOf(device);
    target.advance(Clock::now());
    return target.queuedInputReports();
}

std::string EmulatedBus::kernelDriver(DeviceId device, unsigned interface)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return deviceOf(device).driverName(interface);
}

std::uint8_t EmulatedBus::addressOf(DeviceId device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return recordOf(device).address;
}

std::string EmulatedBus::nodeOf(DeviceId device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return recordOf(device).node;
}

void EmulatedBus::denyAccess(DeviceId device)
{
    chmod(Testbed::instance().pathOf(nodeOf(device)).c_str(), 0);
}

std::size_t EmulatedBus::openFiles(DeviceId device) const
{
    std::size_t count = 0;
    for (const auto& entry : m_clients)
        count += entry.second.device == device ? 1 : 0;
    return count;
}

// Enters and returns with the lock held but frees it for each sleep, so ioctls and other calls can
// go on and the records may change meanwhile. Closes are looked for at least once, even if `until`
// has passed, and an open file of any device keeps it waiting.
bool EmulatedBus::waitForCloses(std::unique_lock<std::mutex>& lock, Clock::time_point until)
{
    for (;;) {
        closeVanishedClients();
        if (m_clients.empty())
            return true;
        if (Clock::now() >= until)
            return false;
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        lock.lock();
    }
}

std::string EmulatedBus::leftovers()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The result can be ignored: a file still open after the wait gets its own line below.
    waitForCloses(lock, Clock::now() + kCloseNoticeWait);
    std::ostringstream text;
    for (const auto& entry : m_devices) {
        const DeviceRecord& record = entry.second;
        const std::string name = "device " + std::to_string(entry.first) + " (" +
                                 hex4(record.device->description().vendorId) + ":" +
                                 hex4(record.device->description().productId) + " at " + record.node + "): ";
        if (const std::size_t files = openFiles(entry.first))
            text << name << files << " file(s) of its node still open\n";
        for (const std::string& line : record.device->leftovers())
            text << name << line << "\n";
    }
    for (const std::string& line : m_misuses)
        text << line << "\n";
    return text.str();
}

// Timers end first, or one could unplug a device in the midst of the later steps; then the plugged
// devices go, and last the records.
void EmulatedBus::reset()
{
    std::vector<std::thread> timers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_isResetting = true;
        // Moved out so the joins can run without the lock, which each timer needs to wake up and
        // finish.
        timers.swap(m_timers);
    }
    m_changed.notify_all();
    for (std::thread& timer : timers)
        timer.join();

    std::vector<DeviceId> plugged;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Cleared only after the joins: a timer that missed the flag would sleep on to its
        // deadline and hold up its join.
        m_isResetting = false;
        for (const auto& entry : m_devices) {
            if (entry.second.isPlugged)
                plugged.push_back(entry.first);
        }
    }
    for (DeviceId device : plugged)
        unplug(device);

    std::vector<DeviceRecord> forgotten;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        waitForCloses(lock, Clock::now() + kCloseNoticeWait);
        for (auto entry = m_devices.begin(); entry != m_devices.end();) {
            // A device with an open file is kept, so the next leftovers() can still name it.
            if (openFiles(entry->first) == 0) {
                forgotten.push_back(std::move(entry->second));
                entry = m_devices.erase(entry);
            } else {
                ++entry;
            }
        }
        m_misuses.clear();
        m_threadsAtReset = countThreads();
    }
    for (DeviceRecord& record : forgotten) {
        // Detached before the reference from umockdev_ioctl_base_new is dropped, so the node does
        // not outlast its handler.
        Testbed::instance().detachIoctl(record.node);
        g_object_unref(record.handler);
    }
}

}  // namespace usbfs
