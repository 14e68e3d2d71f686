// Control of the simulated platform: the bus and its devices, the clock,
// injected faults, the record of platform calls and the resource accounting.
// Every function may be called from any thread; none may be called from inside
// a DeviceBehaviour. Calls from another thread wake a run loop that waits on
// the real clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "simplatform/Carbon.h"
#include "simplatform/DeviceBehaviour.h"
#include "simplatform/DeviceModel.h"
#include "simplatform/IOKitLib.h"
#include "simplatform/Record.h"
#include "simplatform/StockDevices.h"
#include "simplatform/Time.h"

#pragma GCC visibility push(default)

namespace sim {

// --- Lifecycle ---------------------------------------------------------------

// Back to the pristine state the library starts in: no devices, no faults, an
// empty record (recording off), virtual clock at 0, nothing to account for.
// Objects the client still holds from before stay valid to release; calls
// through them fail with kIOReturnNoDevice, as after an unplug, and they are
// not part of later accounting reports.
void reset();

// --- Clock -------------------------------------------------------------------

// Virtual: time moves only inside waits (a wait jumps to the next bus event or
// to its limit, at once) and by advance(). Real: waits sleep.
enum class ClockKind { Virtual, Real };
void useClock(ClockKind kind);  // keeps the current time
ClockKind clockKind();
Time now();
// Moves time forward by `by`, processing every bus event that falls due on
// the way, at its own time.
void advance(Duration by);

// --- Devices -----------------------------------------------------------------

using DeviceId = std::uint32_t;  // never 0, never reused

// Plugs a device in, into the lowest free port: new registry entries with new
// handles. A null behaviour is a silent device.
DeviceId plug(const DeviceModel& model, std::shared_ptr<DeviceBehaviour> behaviour);
// Outstanding reads complete with kIOReturnNotResponding; every later call on
// the device's objects fails with kIOReturnNoDevice. Unknown or gone: no-op.
// The device is gone at once: the controls below that name it throw
// std::invalid_argument, as for an unknown one.
void unplug(DeviceId device);
void unplugAt(DeviceId device, Time when);  // on the bus timeline
bool isPlugged(DeviceId device);
void setBehaviour(DeviceId device, std::shared_ptr<DeviceBehaviour> behaviour);
// Input produced by the device now, on the interface's first IN endpoint.
void sendInput(DeviceId device, std::vector<std::uint8_t> report, std::uint8_t interfaceNumber = 0);
// Registry handles, as IOIteratorNext and GetDevice deliver them (no reference
// is given to the caller); 0 if there is no such entry.
io_service_t interfaceService(DeviceId device, std::uint8_t interfaceNumber);
io_service_t deviceService(DeviceId device);
// Another process holds the interface (or the device) open: opens are refused
// with kIOReturnExclusiveAccess while `held`.
void holdOpenElsewhere(DeviceId device, std::uint8_t interfaceNumber, bool held = true);
void holdDeviceOpenElsewhere(DeviceId device, bool held = true);
// The device refuses output for `duration` from now: it NAKs its interrupt OUT
// endpoints and control requests, so a WritePipe or DeviceRequest blocks until
// the device takes the report, while bus time goes on. With untilUnplugged the
// blocked call ends only when the device goes, with kIOReturnNotResponding.
constexpr Duration untilUnplugged = Duration::max();
void holdOutput(DeviceId device, Duration duration);
// Input waits in the device's input buffer, per IN endpoint, while no read is
// outstanding; beyond the limit (the description's inputBufferLimit until
// set) the newest report is dropped and counted.
void setInputQueueLimit(DeviceId device, std::size_t reports);
std::size_t droppedInputReports(DeviceId device);

// --- Faults ------------------------------------------------------------------

// The `nth` call (1 = the next one) of the named platform operation from now
// on fails with `code`; nth 0: every call. Operations that return a pointer
// return null, CFRunLoopRunInMode returns `code`, void operations have no
// effect. Unknown names throw std::invalid_argument.
void failCall(std::string_view operation, std::int32_t code, int nth = 0);
// GetPipeProperties for this pipe index fails with `code`.
void failPipeProperties(std::uint8_t pipeIndex, std::int32_t code);
// The next `count` IN transfers on the device end with success as soon as
// `bytes` bytes have arrived, as at a short packet; the rest stays queued.
void endTransfersShort(DeviceId device, std::uint32_t bytes, int count = 1);
// Every input report travels as packets of `chunkBytes`, each a short packet
// that ends its transfer; 0 switches this off.
void splitInputReports(DeviceId device, std::uint32_t chunkBytes);
// The next `count` IN transfers on the device end with `code` once
// `afterBytes` bytes have arrived (at once for 0).
void failTransfers(DeviceId device, std::int32_t code, std::uint32_t afterBytes = 0, int count = 1);
// The completion of an aborted read reaches its source `delay` after AbortPipe.
void delayAbortCompletions(DeviceId device, Duration delay);
// Reads of the device that end short (at a short packet, or by
// endTransfersShort) complete with kIOReturnUnderrun rather than success, as
// the platform may report them.
void reportShortReadsAsUnderrun(DeviceId device, bool on = true);
void clearFaults();

// --- Run loops ---------------------------------------------------------------

// Other code of the calling thread with a source on its run loop, as a timer
// of the default mode would be: `action` runs on this thread, without the
// simulation's lock, the first time the loop runs in the default mode at or
// after `when`. It may call platform functions (CFRunLoopStop among them) and
// these control functions. While it waits, the default mode is not empty.
void runOnThisRunLoop(Time when, std::function<void()> action);

// --- Process manager ---------------------------------------------------------

// What GetCurrentProcess delivers; SetFrontProcess accepts only this one.
ProcessSerialNumber currentProcess();

// --- Record ------------------------------------------------------------------

// Calls are recorded only when asked: from a mark() or setRecording(true) on,
// until setRecording(false) or the next reset(). Positions count every call
// since the reset, recorded or not. Asking for calls that were not all
// recorded throws std::logic_error, so that no check of the record can pass
// on calls nobody recorded.
void setRecording(bool on);
// Everything recorded since recording started.
std::vector<Call> calls();
// The position after the last call, for the functions below; recording is on
// from here if it was off.
std::size_t mark();
std::vector<Call> callsSince(std::size_t mark);
std::size_t countCalls(std::string_view operation, std::size_t since);
// WritePipe, ReadPipeAsync, AbortPipe and DeviceRequest calls since `mark`.
std::vector<Call> usbTrafficSince(std::size_t mark);

// --- Accounting --------------------------------------------------------------

// Everything not given back (references of handles, ports, CF objects and COM
// interfaces; opens; sources on run loops; outstanding reads) and every misuse
// seen (over-release, use of a released or unknown object), one per line;
// "" when clean.
std::string accountingReport();
std::size_t outstandingReads();
std::size_t sourcesOnRunLoops();

// What the platform itself keeps in memory: the objects the client can name
// (run loops included), registry handles, devices and recorded calls. What is
// given back is freed, so cycles that give everything back leave these flat.
struct Holdings {
    std::size_t objects = 0;
    std::size_t handles = 0;
    std::size_t devices = 0;
    std::size_t calls = 0;
};
Holdings holdings();

}  // namespace sim

#pragma GCC visibility pop
