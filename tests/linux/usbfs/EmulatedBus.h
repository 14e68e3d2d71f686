// The emulated USB bus of the process: devices plugged into bus 1 of the
// umockdev testbed, each with a device node whose usbfs ioctls the bus
// answers as the kernel would. libusb, and any code over it, sees real
// devices; tests plug, feed, fault and unplug them here.
//
// Every function may be called from any thread. The ioctls are answered on
// umockdev's worker thread; time is the real monotonic clock libusb uses.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/Behaviour.h"
#include "devices/Description.h"
#include "tests/linux/usbfs/EmulatedDevice.h"

typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;

namespace usbfs {

using DeviceId = int;

// Whether the host may open the device's node. A denied one is not readable:
// opening it fails with EACCES for a process without the right to override
// file permissions.
enum class NodeAccess { Granted, Denied };

class EmulatedBus {
public:
    // The bus, with the testbed under it created on first use.
    static EmulatedBus& instance();

    // The device appears now: its sysfs entry (with the attributes of its
    // strings), its node /dev/bus/usb/001/DDD (a new address each time) and
    // the add uevent; then its behaviour starts. Ids are never reused.
    DeviceId plug(const devices::Description& description, std::shared_ptr<devices::Behaviour> behaviour,
                  NodeAccess access = NodeAccess::Granted);
    // URBs in flight are given back with -ESHUTDOWN, later calls fail with
    // ENODEV; the remove uevent is out before the host can see either. Then
    // the entry and node go.
    void unplug(DeviceId device);
    void unplugAfter(DeviceId device, Duration after);
    bool isPlugged(DeviceId device);

    void sendInput(DeviceId device, const Bytes& report);
    // The IN transfer in flight on the device's input endpoint, or the next
    // one the host starts, ends with -EPROTO.
    void failNextInputTransfer(DeviceId device);
    // The `nth` output report from now on (1: the next) is stalled.
    void failOutput(DeviceId device, int nth);
    std::vector<devices::OutputReport> outputsReceived(DeviceId device);
    // Reports the device holds while the host asks for none (its
    // description's limit until set); beyond it, new ones are dropped. The
    // counts are as of now: the device has acted up to now first.
    void setInputQueueLimit(DeviceId device, std::size_t reports);
    std::uint64_t droppedInputReports(DeviceId device);
    // Reports the device holds, waiting for the host to ask.
    std::size_t queuedInputReports(DeviceId device);
    // The kernel driver bound to an interface: "usbhid", "usbfs" or "".
    std::string kernelDriver(DeviceId device, unsigned interface);
    std::uint8_t addressOf(DeviceId device);
    // The device's node as the host opens it: "/dev/bus/usb/001/DDD".
    std::string nodeOf(DeviceId device);
    // From now on the node is not readable, as plugging with NodeAccess::Denied makes it.
    void denyAccess(DeviceId device);

    // What the host has not given back, on every device, and each misuse
    // seen, one per line; "" when clean. Waits up to a second for the
    // host's closes, which umockdev notices late.
    std::string leftovers();
    // Threads the process has more than at the last reset, not counting the
    // emulation's own timers that still wait; "" when none. Libraries that
    // start threads lazily (a virtual machine's) make this meaningless.
    std::string threadLeftovers();
    // Unplugs every device, ends pending unplugAfter timers and forgets
    // every device whose files are closed, with what it recorded.
    void reset();

    EmulatedBus(const EmulatedBus&) = delete;
    EmulatedBus& operator=(const EmulatedBus&) = delete;

private:
    struct DeviceRecord {
        std::unique_ptr<EmulatedDevice> device;
        UMockdevIoctlBase* handler = nullptr;
        std::string sysfsPath;
        std::string node;
        std::uint8_t port = 0;
        std::uint8_t address = 0;
        bool isPlugged = false;
    };
    // One open file of a device node.
    struct ClientRecord {
        UMockdevIoctlClient* client;
        DeviceId device;
        int emptyReapsInRow = 0;
        int reapsInBurst = 0;
    };
    // A claim that waits for the interface's holder to be noticed closed.
    struct PendingClaim {
        UMockdevIoctlClient* client;
        DeviceId device;
        unsigned interface;
        Clock::time_point giveUpAt;
    };

    EmulatedBus();
    DeviceRecord& recordOf(DeviceId device);
    EmulatedDevice& deviceOf(DeviceId device);
    std::uint8_t freeAddress() const;
    std::uint8_t freePort() const;
    bool waitForCloses(std::unique_lock<std::mutex>& lock, Clock::time_point until);
    // A timer that unplugs the device then, unless a reset comes first;
    // called with the lock held.
    void unplugAt(DeviceId device, Clock::time_point at);
    std::size_t openFiles(DeviceId device) const;

    // The usbfs ioctls, on umockdev's worker thread (UsbfsIoctls.cpp).
    static int onIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* device);
    bool handleIoctl(DeviceId device, UMockdevIoctlClient* client);
    void reapUrb(DeviceId device, UMockdevIoctlClient* client);
    void submitUrb(DeviceId device, UMockdevIoctlClient* client);
    void claimInterface(DeviceId device, UMockdevIoctlClient* client, unsigned interface,
                        int result);
    static int retryPendingClaims(void* bus);
    ClientRecord& clientRecord(DeviceId device, UMockdevIoctlClient* client);
    void closeVanishedClients();

    std::mutex m_mutex;
    // Something a held reap may be waiting for has happened.
    std::condition_variable m_changed;
    std::map<DeviceId, DeviceRecord> m_devices;
    DeviceId m_lastDevice = 0;
    std::uint8_t m_lastAddress = 1;
    std::map<UMockdevIoctlClient*, ClientRecord> m_clients;
    std::vector<PendingClaim> m_pendingClaims;
    bool m_isRetryingClaims = false;
    std::vector<std::string> m_misuses;

    std::vector<std::thread> m_timers;
    std::size_t m_waitingTimers = 0;
    std::size_t m_threadsAtReset = 0;
    bool m_isResetting = false;
};

}  // namespace usbfs
