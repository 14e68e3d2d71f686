// The usbfs ioctls of the emulated devices, answered on umockdev's worker
// thread; each request goes to the device model under the bus's lock.
//
// The host's memory is read and written through umockdev's ioctl data, but
// for the URBs: the emulation runs in the host's own process, and the host's
// thread waits in its ioctl until the answer, so URBs and their buffers are
// read and written in place, as the kernel copies them; through umockdev
// each access would cost a round trip over its socket, and URBs are the
// stream's every packet.
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdio>
#include <cstddef>
#include <cstring>

#include <umockdev.h>

#include "tests/linux/usbfs/EmulatedBus.h"

namespace usbfs {
namespace {

// What a current kernel on a host controller with scatter-gather offers.
constexpr std::uint32_t kCapabilities = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                        USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                        USBDEVFS_CAP_BULK_SCATTER_GATHER;
// The node reads as always ready, so libusb reaps again at once: from the
// second empty reap in a row the answer waits this long for a completion,
// or the host would spin.
constexpr auto kEmptyReapWait = std::chrono::milliseconds(1);
// After this many URBs in one reap loop the next reap answers EAGAIN, so
// that a host slower than its device gets out of libusb's reap loop.
constexpr int kReapBurst = 16;
// How long a claim waits for the interface's holder to be noticed closed,
// long enough for a busy machine.
constexpr auto kClaimWait = std::chrono::seconds(1);

void answer(UMockdevIoctlClient* client, int error, long result = 0)
{
    umockdev_ioctl_client_complete(client, error == 0 ? result : -1, error);
}

// The host's memory the argument points to, or null (the ioctl then fails
// with EFAULT).
UMockdevIoctlData* resolve(UMockdevIoctlData* data, std::size_t offset, std::size_t size)
{
    GError* error = nullptr;
    UMockdevIoctlData* resolved = umockdev_ioctl_data_resolve(data, offset, size, &error);
    if (error != nullptr)
        g_error_free(error);
    return resolved;
}

template <class T>
T* argumentOf(UMockdevIoctlClient* client)
{
    UMockdevIoctlData* data = resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(T));
    return data == nullptr ? nullptr : reinterpret_cast<T*>(data->data);
}

std::uint64_t plainArgumentOf(UMockdevIoctlClient* client)
{
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    std::uint64_t value = 0;
    std::memcpy(&value, arg->data, std::min<std::size_t>(sizeof value, static_cast<std::size_t>(arg->data_len)));
    return value;
}

}  // namespace

int EmulatedBus::onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* device)
{
    return instance().handleIoctl(GPOINTER_TO_INT(device), client) ? TRUE : FALSE;
}

// A file counts from its first ioctl, which libusb makes as it opens: umockdev
// reports a connection also for an open that then fails (of a node that is
// gone or may not be read), and that connection is never closed.
EmulatedBus::ClientRecord& EmulatedBus::clientRecord(DeviceId device, UMockdevIoctlClient* client)
{
    auto found = m_clients.find(client);
    if (found == m_clients.end()) {
        g_object_ref(client);
        found = m_clients.emplace(client, ClientRecord{client, device}).first;
    }
    return found->second;
}

void EmulatedBus::closeVanishedClients()
{
    for (auto entry = m_clients.begin(); entry != m_clients.end();) {
        if (umockdev_ioctl_client_get_connected(entry->first)) {
            ++entry;
            continue;
        }
        auto device = m_devices.find(entry->second.device);
        if (device != m_devices.end())
            device->second.device->close(entry->first);
        g_object_unref(entry->first);
        entry = m_clients.erase(entry);
    }
}

bool EmulatedBus::handleIoctl(DeviceId device, UMockdevIoctlClient* client)
{
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    {
        // A file opened just as its device was forgotten.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_devices.count(device) == 0) {
            answer(client, ENODEV);
            return true;
        }
    }
    switch (request) {
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY:
        reapUrb(device, client);
        return true;
    case USBDEVFS_SUBMITURB:
        submitUrb(device, client);
        return true;
    default:
        break;
    }

    std::unique_lock<std::mutex> lock(m_mutex);
    clientRecord(device, client);
    closeVanishedClients();
    EmulatedDevice& target = deviceOf(device);
    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
        std::uint32_t* capabilities = argumentOf<std::uint32_t>(client);
        if (capabilities != nullptr)
            *capabilities = kCapabilities;
        answer(client, capabilities == nullptr ? EFAULT : (target.isGone() ? ENODEV : 0));
        return true;
    }
    case USBDEVFS_DISCARDURB: {
        const int error = target.discard(client, plainArgumentOf(client));
        lock.unlock();
        m_changed.notify_all();
        answer(client, error);
        return true;
    }
    case USBDEVFS_CLAIMINTERFACE: {
        const unsigned* interface = argumentOf<unsigned>(client);
        if (interface == nullptr) {
            answer(client, EFAULT);
            return true;
        }
        claimInterface(device, client, *interface, target.claim(client, *interface));
        return true;
    }
    case USBDEVFS_DISCONNECT_CLAIM: {
        usbdevfs_disconnect_claim* claim = argumentOf<usbdevfs_disconnect_claim>(client);
        if (claim == nullptr) {
            answer(client, EFAULT);
            return true;
        }
        claim->driver[sizeof claim->driver - 1] = '\0';
        claimInterface(device, client, claim->interface,
                       target.disconnectAndClaim(client, claim->interface, claim->flags, claim->driver));
        return true;
    }
    case USBDEVFS_RELEASEINTERFACE: {
        const unsigned* interface = argumentOf<unsigned>(client);
        answer(client, interface == nullptr ? EFAULT : target.release(client, *interface));
        return true;
    }
    case USBDEVFS_GETDRIVER: {
        usbdevfs_getdriver* driver = argumentOf<usbdevfs_getdriver>(client);
        if (driver == nullptr) {
            answer(client, EFAULT);
            return true;
        }
        std::string name;
        const int error = target.driverOf(driver->interface, name);
        if (error == 0)
            std::snprintf(driver->driver, sizeof driver->driver, "%s", name.c_str());
        answer(client, error);
        return true;
    }
    case USBDEVFS_IOCTL: {
        usbdevfs_ioctl* command = argumentOf<usbdevfs_ioctl>(client);
        if (command == nullptr) {
            answer(client, EFAULT);
            return true;
        }
        const unsigned interface = static_cast<unsigned>(command->ifno);
        int result = 0;
        int error = ENOTTY;
        if (command->ioctl_code == static_cast<int>(USBDEVFS_DISCONNECT))
            error = target.disconnectDriver(interface);
        else if (command->ioctl_code == static_cast<int>(USBDEVFS_CONNECT))
            error = target.connectDriver(interface, result);
        answer(client, error, result);
        return true;
    }
    case USBDEVFS_SETCONFIGURATION: {
        const unsigned* value = argumentOf<unsigned>(client);
        answer(client, value == nullptr ? EFAULT : target.setConfiguration(*value));
        return true;
    }
    default:
        m_misuses.push_back("misuse: usbfs ioctl " + std::to_string(_IOC_NR(request)) +
                            ", which the emulation does not answer");
        answer(client, ENOTTY);
        return true;
    }
}

void EmulatedBus::submitUrb(DeviceId device, UMockdevIoctlClient* client)
{
    const usbdevfs_urb* host = reinterpret_cast<const usbdevfs_urb*>(plainArgumentOf(client));
    Urb urb;
    urb.client = client;
    urb.address = reinterpret_cast<std::uint64_t>(host);
    urb.type = host->type;
    urb.endpoint = host->endpoint;
    urb.buffer = reinterpret_cast<std::uint64_t>(host->buffer);
    urb.length = host->buffer_length;
    // The bytes the host sends: an OUT transfer's, or a control request's
    // setup and data stages.
    if ((urb.type == USBDEVFS_URB_TYPE_CONTROL || (urb.endpoint & 0x80) == 0) && urb.length > 0) {
        const std::uint8_t* buffer = static_cast<const std::uint8_t*>(host->buffer);
        urb.data.assign(buffer, buffer + urb.length);
    }

    int error;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        clientRecord(device, client);
        EmulatedDevice& target = deviceOf(device);
        target.advance(Clock::now());
        error = target.submit(std::move(urb));
    }
    m_changed.notify_all();
    answer(client, error);
}

void EmulatedBus::reapUrb(DeviceId device, UMockdevIoctlClient* client)
{
    const bool mayBlock = umockdev_ioctl_client_get_request(client) == USBDEVFS_REAPURB;
    std::optional<Urb> urb;
    int error = 0;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ClientRecord& record = clientRecord(device, client);
        EmulatedDevice& target = deviceOf(device);
        target.advance(Clock::now());
        if (!target.hasReapable(client)) {
            record.reapsInBurst = 0;
            if (mayBlock || ++record.emptyReapsInRow >= 2) {
                // Until a completion, or the device's next event, within the wait.
                do {
                    Clock::time_point until = Clock::now() + kEmptyReapWait;
                    const std::optional<Clock::time_point> next = target.nextEventTime();
                    if (next && *next < until)
                        until = *next;
                    m_changed.wait_until(lock, until, [&] { return target.hasReapable(client); });
                    target.advance(Clock::now());
                } while (mayBlock && !target.hasReapable(client) && !target.isGone());
            }
        }
        if (!target.hasReapable(client)) {
            error = target.isGone() ? ENODEV : EAGAIN;
        } else if (record.reapsInBurst >= kReapBurst) {
            record.reapsInBurst = 0;
            error = EAGAIN;
        } else {
            urb = target.reap(client);
            ++record.reapsInBurst;
            record.emptyReapsInRow = 0;
        }
    }
    if (!urb) {
        answer(client, error);
        return;
    }

    // Where the host wants the URB's address, then the URB and its buffer, as
    // the kernel writes them.
    *reinterpret_cast<std::uint64_t*>(plainArgumentOf(client)) = urb->address;
    usbdevfs_urb* host = reinterpret_cast<usbdevfs_urb*>(urb->address);
    if (host->type != urb->type || host->endpoint != urb->endpoint ||
        reinterpret_cast<std::uint64_t>(host->buffer) != urb->buffer ||
        host->buffer_length != urb->length) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_misuses.push_back("misuse: an URB's memory changed while the URB was in flight");
    }
    host->status = urb->status;
    host->actual_length = urb->actualLength;
    if (urb->returnsData() && !urb->data.empty() && host->buffer_length > 0) {
        std::memcpy(host->buffer, urb->data.data(),
                    std::min(urb->data.size(), static_cast<std::size_t>(host->buffer_length)));
    }
    answer(client, 0);
}

void EmulatedBus::claimInterface(DeviceId device, UMockdevIoctlClient* client, unsigned interface,
                                 int result)
{
    // Called with the lock held. The kernel releases a closed file's claims
    // at once; umockdev tells of the close a little later, so a claim on an
    // interface another file holds waits for that file to be noticed closed.
    if (result != EBUSY || !deviceOf(device).claimedByOther(client, interface)) {
        answer(client, result);
        return;
    }
    m_pendingClaims.push_back(PendingClaim{client, device, interface, Clock::now() + kClaimWait});
    if (m_isRetryingClaims)
        return;
    m_isRetryingClaims = true;
    GSource* retry = g_timeout_source_new(1);
    g_source_set_callback(retry, retryPendingClaims, this, nullptr);
    g_source_attach(retry, g_main_context_get_thread_default());
    g_source_unref(retry);
}

int EmulatedBus::retryPendingClaims(void* bus)
{
    EmulatedBus& self = *static_cast<EmulatedBus*>(bus);
    std::lock_guard<std::mutex> lock(self.m_mutex);
    self.closeVanishedClients();
    for (auto pending = self.m_pendingClaims.begin(); pending != self.m_pendingClaims.end();) {
        EmulatedDevice& target = self.deviceOf(pending->device);
        const int result = target.claim(pending->client, pending->interface);
        if (result == EBUSY && target.claimedByOther(pending->client, pending->interface) &&
            Clock::now() < pending->giveUpAt) {
            ++pending;
            continue;
        }
        answer(pending->client, result);
        pending = self.m_pendingClaims.erase(pending);
    }
    self.m_isRetryingClaims = !self.m_pendingClaims.empty();
    return self.m_isRetryingClaims ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

}  // namespace usbfs
