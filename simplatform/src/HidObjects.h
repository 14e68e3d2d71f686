// The HID manager and HID device objects the client holds: CoreFoundation
// objects, found by address like the others.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "Objects.h"
#include "Registry.h"
#include "RunLoop.h"
#include "simplatform/IOHIDBase.h"
#include "simplatform/Simulation.h"

namespace simplatform {

class HidDriver;
class Platform;

// The HID device of one HID-class interface, as one client holds it. Its
// source delivers its input reports and its removal, in order, on the run
// loops it is scheduled on. The reports queued when a run loop gets to them
// all go in one callout, one callback each, as a queue is drained: a client
// that stops its loop at the first still gets the rest.
class HidDevice final : public Object {
public:
    static constexpr AddressKind kAddressKind = AddressKind::HidDevice;

    HidDevice(io_object_t entry, sim::DeviceId device, std::uint8_t interfaceNumber, Properties properties);
    std::string describe() const override;

    const io_object_t entry;
    const sim::DeviceId device;
    const std::uint8_t interfaceNumber;
    const Properties properties;
    // The values GetProperty handed out, kept for the object's life (the Get rule).
    std::map<std::string, Object*> values;
    bool open = false;
    RunLoopSource* source = nullptr;

    std::uint8_t* reportBuffer = nullptr;
    CFIndex reportLength = 0;
    IOHIDReportCallback reportCallback = nullptr;
    void* reportContext = nullptr;
    IOHIDCallback removalCallback = nullptr;
    void* removalContext = nullptr;
    // Reports not delivered yet: a failed transfer's is its result alone.
    struct QueuedReport {
        IOReturn result;
        std::vector<std::uint8_t> bytes;
    };
    std::deque<QueuedReport> queuedReports;

    // The driver of the device's interface while it is plugged in; null after.
    HidDriver* driver(Platform& platform) const;
    // A report (or, with an error, none) for the input report callback.
    void queueReport(Platform& platform, IOReturn result, std::vector<std::uint8_t> report);
    void queueRemoval(Platform& platform);
    void discardReports();

private:
    // The callout that delivers every report queued now; an empty one if none.
    std::function<void()> takeReports(Platform& platform);
    // Closes (reported as a misuse), takes the source off every run loop and
    // gives back what the object holds.
    void destroy(ObjectTable& objects) override;

    // A completion that will deliver the queue waits on the source.
    bool m_ReportsPosted = false;
};

// A new HID device object of the registry entry, with no client reference
// (its creator takes one), holding its entry and its source.
HidDevice& createHidDevice(Platform& platform, io_object_t entry, const RegistryEntry& description);

// A HID manager: the devices of its matching, each one object for as long as
// the manager sees it.
class HidManager final : public Object {
public:
    static constexpr AddressKind kAddressKind = AddressKind::HidManager;

    // Unset until the client sets it, matching nothing; empty (set to null)
    // matches every HID device.
    std::optional<Criteria> matching;
    std::map<io_object_t, HidDevice*> devices;  // by registry entry, held internally

private:
    void destroy(ObjectTable& objects) override;
};

}  // namespace simplatform
