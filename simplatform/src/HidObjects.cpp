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
    const void* self = address();
    Completion completion;
    completion.isHidReport = true;
    // What the callout needs is read when the run loop takes the report, so
    // that it sees the callback registered then.
    completion.prepare = [&platform, self, result, report = std::move(report)]() -> std::function<void()> {
        auto* device = platform.objects.find<HidDevice>(self);
        if (device == nullptr) return {};
        --device->queuedReports;
        // A report taken makes room: the driver may read again.
        if (SimDevice* plugged = platform.bus.find(device->device)) {
            if (HidDriver* driver = device->driver(platform)) driver->pump(platform, *plugged);
        }
        if (device->reportCallback == nullptr) return {};
        std::uint8_t* buffer = device->reportBuffer;
        const CFIndex copied = std::min<CFIndex>(device->reportLength, static_cast<CFIndex>(report.size()));
        return [report, buffer, copied, callback = device->reportCallback, context = device->reportContext,
                sender = const_cast<void*>(self), result] {
            if (copied > 0) std::memcpy(buffer, report.data(), static_cast<std::size_t>(copied));
            callback(context, result, sender, kIOHIDReportTypeInput, 0, buffer, copied);
        };
    };
    ++queuedReports;
    platform.post(*source, completion);
}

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
    if (source == nullptr) return;
    std::deque<Completion>& pending = source->pending;
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [](const Completion& completion) { return completion.isHidReport; }),
                  pending.end());
    queuedReports = 0;
}

void HidDevice::destroy(ObjectTable& objects)
{
    Platform& platform = Platform::instance();
    if (open) {
        platform.misuse.push_back(describe() + " released while still open");
        if (SimDevice* plugged = platform.bus.find(device)) {
            if (HidDriver* driver = this->driver(platform)) driver->closed(platform, *plugged, *this);
        }
        open = false;
    }
    if (source != nullptr) {
        source->valid = false;
        source->pending.clear();
        for (RunLoop* loop : platform.runLoops) loop->removeEverywhere(*source);
        platform.releaseIdleEndedLoops();
        RunLoopSource* released = source;
        source = nullptr;
        objects.releaseInternal(*released);
    }
    const auto held = std::move(values);
    values.clear();
    for (const auto& [key, value] : held) objects.releaseInternal(*value);
    platform.registry.releasePlatform(entry);
}

HidDevice& createHidDevice(Platform& platform, io_object_t entry, const RegistryEntry& description)
{
    HidDevice* device = platform.objects.create<HidDevice>(platform.epoch, entry, description.device,
                                                           description.interfaceNumber, description.properties);
    device->clientRefs = 0;
    RunLoopSource* source = platform.objects.create<RunLoopSource>(platform.epoch, *device);
    source->clientRefs = 0;
    source->internalRefs = 1;
    device->source = source;
    platform.registry.retainPlatform(entry);
    return *device;
}

void HidManager::destroy(ObjectTable& objects)
{
    const auto held = std::move(devices);
    devices.clear();
    for (const auto& [entry, device] : held) objects.releaseInternal(*device);
}

}  // namespace simplatform
