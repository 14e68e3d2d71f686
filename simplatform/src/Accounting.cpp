/*
 * Turns what the client still holds into text, one line per finding, and gives some of the same
 * holdings as plain numbers. accountingReport goes through misuse, the master port, registry
 * handles, objects, sources on run loops and outstanding reads in that order; if none of them
 * yields a line, the result is the empty string. Handles and objects carry an epoch, and those of
 * another epoch are passed over, run loops excepted. The platform is read here and not changed.
 */
#include "Accounting.h"

#include "Format.h"
#include "Platform.h"
#include "UserClient.h"

namespace simplatform {

namespace {

// A count of 1 gives " (1 reference)", a count of 2 gives " (2 references)".
std::string references(int count)
{
    return " (" + std::to_string(count) + (count == 1 ? " reference)" : " references)");
}

void reportObject(const Object& object, std::uint64_t epoch, std::string& report)
{
    if (!object.alive || object.immortal) return;
    // A user client is judged by separate counts for its plug-in and its interface or device
    // table, not by clientRefs, and can be left open with no reference at all. It may yield up to
    // three lines and never reaches the general case below.
    if (auto* client = dynamic_cast<const UserClient*>(&object)) {
        if (client->epoch != epoch) return;
        const std::string owner = " of " + client->describe();
        if (client->plugInRefs > 0) {
            report += "not released: IOCFPlugInInterface" + owner + references(client->plugInRefs) + "\n";
        }
        if (client->userClientRefs > 0) {
            report += std::string("not released: ") + client->userClientKind() + owner +
                      references(client->userClientRefs) + "\n";
        }
        if (client->open) report += "left open: " + client->describe() + "\n";
        return;
    }
    // Run loops outlive resets; only references the client took count.
    if (object.clientRefs == 0 ||
        (object.epoch != epoch && dynamic_cast<const RunLoop*>(&object) == nullptr)) {
        return;
    }
    std::string name = object.name();
    // These types also show their value, such as a dictionary's {key=value} list, to tell one
    // leaked object from another of its type.
    if (dynamic_cast<const CfDictionary*>(&object) || dynamic_cast<const CfNumber*>(&object) ||
        dynamic_cast<const CfString*>(&object)) {
        name += " " + describe(object);
    }
    report += "not released: " + name + references(object.clientRefs) + "\n";
}

}  // namespace

std::string accountingReport(Platform& platform)
{
    std::string report;
    for (const std::string& misuse : platform.misuse) report += "misuse: " + misuse + "\n";

    if (platform.registry.masterPortRefs > 0) {
        report += "not deallocated: master port " + hex(Registry::kMasterPort) +
                  references(platform.registry.masterPortRefs) + "\n";
    }
    for (const auto& [value, handle] : platform.registry.handles()) {
        if (handle.epoch == platform.epoch && handle.clientRefs > 0) {
            report += "not released: " + hex(value) + " " + handle.describe() +
                      references(handle.clientRefs) + "\n";
        }
    }
    platform.objects.forEach([&](const Object& object) { reportObject(object, platform.epoch, report); });

    // Neither epoch nor reference count is tested here: a source still on a loop's list is
    // reported even if the loop's thread has ended.
    for (const RunLoop* loop : platform.runLoops) {
        for (const auto& [source, mode] : loop->sources) {
            report += "source left on a run loop: " + source->name() + " of " + source->owner->describe() +
                      " on thread " + std::to_string(loop->thread) + (loop->threadEnded ? " (ended)" : "") +
                      " in " + mode + "\n";
        }
    }
    for (const auto& [id, device] : platform.bus.devices()) {
        for (const DeviceInterface& interface : device->interfaces) {
            for (const InPipe& pipe : interface.inPipes) {
                // A read that got 8 of its 64 bytes shows as "(8 of 64 bytes)".
                for (const ReadRequest& request : pipe.requests()) {
                    report += "read outstanding: pipe " + std::to_string(pipe.pipeRef) + " of interface " +
                              std::to_string(interface.description.number) + " of device " +
                              std::to_string(id) + " (" + std::to_string(request.done) + " of " +
                              std::to_string(request.size) + " bytes)\n";
                }
            }
        }
    }
    return report;
}

std::size_t outstandingReads(Platform& platform)
{
    std::size_t count = 0;
    for (const auto& [id, device] : platform.bus.devices()) {
        for (const DeviceInterface& interface : device->interfaces) {
            for (const InPipe& pipe : interface.inPipes) count += pipe.requests().size();
        }
    }
    return count;
}

std::size_t sourcesOnRunLoops(const Platform& platform)
{
    std::size_t count = 0;
    for (const RunLoop* loop : platform.runLoops) count += loop->sources.size();
    return count;
}

// Unfiltered table sizes: a handle that the report passes over, for its epoch or for having no
// references, still counts here.
sim::Holdings holdings(const Platform& platform)
{
    sim::Holdings held;
    held.objects = platform.objects.size();
    held.handles = platform.registry.handles().size();
    held.devices = platform.bus.devices().size();
    held.calls = platform.record.size();
    return held;
}

}  // namespace simplatform
