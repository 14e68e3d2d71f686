/*
 * Turns the reports and removal of a HID device into callbacks on its run loop source, and manages
 * the lifetime of the device and manager objects. HidDriver feeds queueReport, which posts a
 * completion; when a run loop prepares it, takeReports empties the queue, lets the driver read
 * again and returns the callout. The holds that createHidDevice takes are given back in destroy.
 */
#include "HidObjects.h"

#include <algorithm>
#include <cstring>

#include "HidDriver.h"
#include "Platform.h"

namespace simplatform {

HidDevice::HidDevice(io_object_t entry, sim::DeviceId device, std::uint8_t interfaceNumber, Properties properties)
    : entry(entry), device(device), interfaceNumber(interfaceNumber), properties(std::move(properties))
{
}

std::string HidDevice::describe() const
{
    return name() + " (interface " + std::to_string(interfaceNumber) + " of device " + std::to_string(device) + ")";
}

HidDriver* HidDevice::driver(Platform& platform) const
{
    SimDevice* plugged = platform.bus.find(device);
    DeviceInterface* interface = plugged == nullptr ? nullptr : plugged->interface(interfaceNumber);
    return interface == nullptr ? nullptr : interface->hidDriver.get();
}

void HidDevice::queueReport(Platform& platform, IOReturn result, std::vector<std::uint8_t> report)
{
    if (source == nullptr) return;
    queuedReports.push_back({result, std::move(report)});
    // The completion already waiting will take this report too: three reports queued before the
    // loop runs make one completion and three callbacks.
    if (m_ReportsPosted) return;
    const void* self = address();
    Completion completion;
    completion.isHidReport = true;
    // Captures the address, not the object, which may be gone when the loop gets here; the lookup
    // then fails and there is no callout.
    completion.prepare = [&platform, self]() -> std::function<void()> {
        auto* device = platform.objects.find<HidDevice>(self);
        return device == nullptr ? std::function<void()>() : device->takeReports(platform);
    };
    m_ReportsPosted = true;
    platform.post(*source, completion);
}

std::function<void()> HidDevice::takeReports(Platform& platform)
{
    // Cleared before the pump below, so a report queued from then on posts a new completion
    // instead of counting on this one.
    m_ReportsPosted = false;
    std::deque<QueuedReport> reports = std::move(queuedReports);
    // A moved-from deque has unspecified contents, and the driver measures room by its size.
    queuedReports.clear();
    // What was taken makes room: the driver may read again.
    if (SimDevice* plugged = platform.bus.find(device)) {
        if (HidDriver* hidDriver = driver(platform)) hidDriver->pump(platform, *plugged);
    }
    // Without a callback the reports taken are dropped, not put back.
    if (reportCallback == nullptr || reports.empty()) return {};
    // What the callout needs is read now, so that it sees the callback registered now.
    return [reports = std::move(reports), buffer = reportBuffer, length = reportLength, callback = reportCallback,
            context = reportContext, sender = address()] {
        for (const QueuedReport& report : reports) {
            // A 64-byte report in a 16-byte buffer is cut to 16. A failed read copies nothing, but
            // the callback still gets its result.
            const CFIndex copied = std::min<CFIndex>(length, static_cast<CFIndex>(report.bytes.size()));
            if (copied > 0) std::memcpy(buffer, report.bytes.data(), static_cast<std::size_t>(copied));
            callback(context, report.result, sender, kIOHIDReportTypeInput, 0, buffer, copied);
        }
    };
}

// The completion is not marked as a HID report, so discardReports leaves it pending.
void HidDevice::queueRemoval(Platform& platform)
{
    if (source == nullptr) return;
    const void* self = address();
    Completion completion;
    completion.prepare = [&platform, self]() -> std::function<void()> {
        auto* device = platform.objects.find<HidDevice>(self);
        if (device == nullptr || device->removalCallback == nullptr) return {};
        return [callback = device->removalCallback, context = device->removalContext,
                sender = const_cast<void*>(self)] { callback(context, kIOReturnSuccess, sender); };
    };
    platform.post(*source, completion);
}

void HidDevice::discardReports()
{
    queuedReports.clear();
    // The posted completion is removed below, so the next report has to post its own.
    m_ReportsPosted = false;
    if (source == nullptr) return;
    std::deque<Completion>& pending = source->pending;
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [](const Completion& completion) { return completion.isHidReport; }),
                  pending.end());
}

void HidDevice::destroy(ObjectTable& objects)
{
    Platform& platform = Platform::instance();
    // Comes before the source is dropped, because the driver's closed() calls discardReports,
    // which reaches into source->pending.
    if (open) {
        platform.misuse.push_back(describe() + " released while still open");
        if (SimDevice* plugged = platform.bus.find(device)) {
            if (HidDriver* driver = this->driver(platform)) driver->closed(platform, *plugged, *this);
        }
        open = false;
    }
    platform.dropSource(source);
    // Emptied before the releases, so the map holds no pointer to a value already released.
    const auto held = std::move(values);
    values.clear();
    for (const auto& [key, value] : held) objects.releaseInternal(*value);
    platform.registry.releasePlatform(entry);
}

HidDevice& createHidDevice(Platform& platform, io_object_t entry, const RegistryEntry& description)
{
    HidDevice* device = platform.objects.create<HidDevice>(platform.epoch, entry, description.device,
                                                           description.interfaceNumber, description.properties);
    // No client owns the new object yet; IOHIDManagerCopyDevices takes an internal hold straight
    // after.
    device->clientRefs = 0;
    RunLoopSource* source = platform.objects.create<RunLoopSource>(platform.epoch, *device);
    source->clientRefs = 0;
    // The device's own hold on its source, which no client holds.
    source->internalRefs = 1;
    device->source = source;
    // Keeps the registry entry for the object's life; destroy gives it back.
    platform.registry.retainPlatform(entry);
    return *device;
}

// Gives back only the manager's own holds on its devices.
void HidManager::destroy(ObjectTable& objects)
{
    const auto held = std::move(devices);
    devices.clear();
    for (const auto& [entry, device] : held) objects.releaseInternal(*device);
}

}  // namespace simplatform
