// The control functions of Simulation.h.
#include <stdexcept>

#include "Accounting.h"
#include "Platform.h"
#include "simplatform/Simulation.h"

using namespace simplatform;

namespace {

// Every control call: under the lock, with due bus events processed first,
// and waking waiting run loops at the end since anything may have changed.
class Control {
public:
    // The lock is taken in the initialiser list, so the due events already run under it. Most
    // functions below use a temporary Control: it lives to the end of the full expression, so a
    // returned value is copied out before the lock goes.
    Control() : platform(Platform::instance()), m_Lock(platform.mutex) { platform.runDueEvents(); }
    // Members are destroyed after this body, so the notification goes out with the lock still
    // held, and a woken thread can go on only once m_Lock is released.
    ~Control() { platform.wake.notify_all(); }

    // An unknown id throws, so callers can use the reference unchecked. The exception unwinds the
    // Control, which still wakes the waiters and unlocks.
    SimDevice& device(sim::DeviceId id)
    {
        SimDevice* found = platform.bus.find(id);
        if (found == nullptr) throw std::invalid_argument("no device " + std::to_string(id));
        return *found;
    }

    DeviceInterface& interface(sim::DeviceId id, std::uint8_t number)
    {
        DeviceInterface* found = device(id).interface(number);
        if (found == nullptr) throw std::invalid_argument("no interface " + std::to_string(number));
        return *found;
    }

    // Declared before m_Lock because members are initialised in declaration order and the lock
    // needs platform.mutex.
    Platform& platform;

private:
    std::lock_guard<std::mutex> m_Lock;
};

// Transfers and control requests count as traffic. Opening, closing, property queries and clearing
// a stall do not.
bool isUsbTraffic(const sim::Call& call)
{
    return call.operation == "WritePipe" || call.operation == "ReadPipeAsync" ||
           call.operation == "AbortPipe" || call.operation == "DeviceRequest";
}

}  // namespace

namespace sim {

void reset()
{
    Control().platform.reset();
}

void useClock(ClockKind kind)
{
    Control().platform.clock.use(kind);
}

ClockKind clockKind()
{
    return Control().platform.clock.kind();
}

Time now()
{
    return Control().platform.clock.now();
}

// A step of zero is allowed and still processes what is due now. A negative one is refused before
// the lock is taken.
void advance(Duration by)
{
    if (by < Duration::zero()) throw std::invalid_argument("time does not go back");
    Control control;
    control.platform.advanceTo(control.platform.clock.now() + by);
}

DeviceId plug(const DeviceModel& model, std::shared_ptr<DeviceBehaviour> behaviour)
{
    Control control;
    const DeviceId id = control.platform.bus.plug(model, std::move(behaviour));
    // The constructor ran the due events before this device existed. This second pass handles what
    // plugging it in has made due at the present time.
    control.platform.runDueEvents();
    return id;
}

void unplug(DeviceId device)
{
    Control().platform.bus.unplug(device);
}

void unplugAt(DeviceId device, Time when)
{
    Control control;
    control.platform.bus.unplugAt(device, when);
    // Covers a `when` that is not in the future, which would otherwise wait for the next control
    // call or time step.
    control.platform.runDueEvents();
}

bool isPlugged(DeviceId device)
{
    return Control().platform.bus.find(device) != nullptr;
}

void setBehaviour(DeviceId device, std::shared_ptr<DeviceBehaviour> behaviour)
{
    // A null behaviour means a silent device, so the device is never handed a null pointer from
    // here.
    if (behaviour == nullptr) behaviour = silent();
    Control control;
    control.device(device).setBehaviour(std::move(behaviour));
    control.platform.runDueEvents();
}

void sendInput(DeviceId device, std::vector<std::uint8_t> report, std::uint8_t interfaceNumber)
{
    Control control;
    // Called only for its check: it throws for an unknown interface number before the report is
    // handed to the device.
    control.interface(device, interfaceNumber);
    control.device(device).receiveInput(interfaceNumber, std::move(report));
}

// Unlike most device controls, this does not throw for an unknown device or interface but answers
// IO_OBJECT_NULL, so it can be used to probe.
io_service_t interfaceService(DeviceId device, std::uint8_t interfaceNumber)
{
    Control control;
    SimDevice* found = control.platform.bus.find(device);
    DeviceInterface* interface = found == nullptr ? nullptr : found->interface(interfaceNumber);
    return interface == nullptr ? IO_OBJECT_NULL : interface->handle;
}

io_service_t deviceService(DeviceId device)
{
    SimDevice* found = Control().platform.bus.find(device);
    return found == nullptr ? IO_OBJECT_NULL : found->handle;
}

void holdOpenElsewhere(DeviceId device, std::uint8_t interfaceNumber, bool held)
{
    Control().interface(device, interfaceNumber).heldElsewhere = held;
}

void holdDeviceOpenElsewhere(DeviceId device, bool held)
{
    Control().device(device).heldElsewhere = held;
}

void holdOutput(DeviceId device, Duration duration)
{
    if (duration < Duration::zero()) throw std::invalid_argument("time does not go back");
    Control control;
    const Time now = control.platform.clock.now();
    // The end of the hold saturates at Time::max() instead of overflowing: at now = 5, a duration
    // of Time::max() - 5 or more means forever, while 10 gives 15. A new call replaces the earlier
    // hold, and a duration of zero ends it at the present time.
    control.device(device).outputHeldUntil =
        duration >= Time::max() - now ? Time::max() : now + duration;
}

// The limit goes to the pipes the device has now, on all its interfaces, and is counted per pipe,
// not shared between them.
void setInputQueueLimit(DeviceId device, std::size_t reports)
{
    Control control;
    for (DeviceInterface& interface : control.device(device).interfaces) {
        for (InPipe& pipe : interface.inPipes) pipe.buffer.setLimit(reports);
    }
}

std::size_t droppedInputReports(DeviceId device)
{
    Control control;
    std::size_t dropped = 0;
    for (DeviceInterface& interface : control.device(device).interfaces) {
        for (InPipe& pipe : interface.inPipes) dropped += pipe.buffer.dropped();
    }
    return dropped;
}

void failCall(std::string_view operation, std::int32_t code, int nth)
{
    Control().platform.faults.fail(operation, code, nth);
}

void failPipeProperties(std::uint8_t pipeIndex, std::int32_t code)
{
    Control().platform.faults.failPipeProperties(pipeIndex, code);
}

void endTransfersShort(DeviceId device, std::uint32_t bytes, int count)
{
    // Checked before anything is changed, so a refused call leaves the earlier settings in place.
    if (bytes == 0) throw std::invalid_argument("a transfer that ends short still carries a byte");
    Control control;
    TransferFaults& faults = control.device(device).faults;
    faults.shortAfter = bytes;
    faults.shortCount = count;
}

void splitInputReports(DeviceId device, std::uint32_t chunkBytes)
{
    Control().device(device).faults.splitChunk = chunkBytes;
}

// These fields are separate from those of endTransfersShort, so both can be set on one device at
// once. Here afterBytes may be 0. Each call overwrites the code, offset and count of the one
// before.
void failTransfers(DeviceId device, std::int32_t code, std::uint32_t afterBytes, int count)
{
    Control control;
    TransferFaults& faults = control.device(device).faults;
    faults.failCode = code;
    faults.failAfter = afterBytes;
    faults.failCount = count;
}

void delayAbortCompletions(DeviceId device, Duration delay)
{
    Control().device(device).faults.abortDelay = delay;
}

void reportShortReadsAsUnderrun(DeviceId device, bool on)
{
    Control().device(device).faults.shortAsUnderrun = on;
}

void runOnThisRunLoop(Time when, std::function<void()> action)
{
    // An empty function would otherwise throw only later, when the run loop calls it, far from the
    // mistake.
    if (!action) throw std::invalid_argument("no action");
    Control control;
    control.platform.currentRunLoop().otherCodeSources.push_back({when, std::move(action)});
}

void clearFaults()
{
    Control control;
    control.platform.faults.clear();
    // Assigning a fresh TransferFaults also undoes split reports, abort delays and the underrun
    // setting. Output holds and the held-elsewhere flags lie outside that struct and stay as they
    // are.
    for (const auto& [id, device] : control.platform.bus.devices()) device->faults = TransferFaults{};
}

void setRecording(bool on)
{
    Control control;
    CallRecord& record = control.platform.record;
    if (on) {
        record.start();
    } else {
        record.stop();
    }
}

std::vector<Call> calls()
{
    return Control().platform.record.all();
}

std::size_t mark()
{
    Control control;
    // Recording is switched on before the position is read, so a test can call mark() alone and
    // then pass the result to callsSince.
    control.platform.record.start();
    return control.platform.record.position();
}

std::vector<Call> callsSince(std::size_t mark)
{
    return Control().platform.record.since(mark);
}

std::size_t countCalls(std::string_view operation, std::size_t since)
{
    std::size_t count = 0;
    // callsSince takes and releases the lock itself and returns a copy, so the counting runs
    // unlocked. Holding a Control here would lock the same mutex twice.
    for (const Call& call : callsSince(since)) count += call.operation == operation ? 1 : 0;
    return count;
}

std::vector<Call> usbTrafficSince(std::size_t mark)
{
    std::vector<Call> traffic;
    for (Call& call : callsSince(mark)) {
        // The calls can be moved out because callsSince returned a copy; the record itself is
        // untouched.
        if (isUsbTraffic(call)) traffic.push_back(std::move(call));
    }
    return traffic;
}

std::string accountingReport()
{
    // The qualified name picks the function that takes the Platform, not this one of the same
    // name.
    return simplatform::accountingReport(Control().platform);
}

std::size_t outstandingReads()
{
    return simplatform::outstandingReads(Control().platform);
}

std::size_t sourcesOnRunLoops()
{
    return simplatform::sourcesOnRunLoops(Control().platform);
}

Holdings holdings()
{
    return simplatform::holdings(Control().platform);
}

}  // namespace sim
