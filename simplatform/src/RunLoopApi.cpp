// CFRunLoop: one run loop per thread, sources added per mode, and the wait
// that delivers completions. Callbacks run on the waiting thread without the
// simulation's lock.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "PlatformCall.h"
#include "simplatform/CoreFoundation.h"

struct __CFString {
    char reserved;
};

namespace simplatform {

// modeString looks a mode up by its pointer in the object table, so it is this object's address
// that counts, not its content.
const __CFString g_DefaultModeAnchor{};

}  // namespace simplatform

using namespace simplatform;

namespace {

// Written as a negated comparison so that NaN, like zero and negative limits, gives a zero
// duration. A limit of 0.25 becomes 250,000,000 ticks.
sim::Duration toDuration(CFTimeInterval seconds)
{
    constexpr double kLongest = 1e9;  // some thirty years: "forever" without overflow
    if (!(seconds > 0)) return sim::Duration::zero();
    // At the cap the product is 1e18, which still fits a signed 64-bit integer (about 9.2e18).
    return sim::Duration(std::llround(std::min(seconds, kLongest) * 1e9));
}

RunLoop* liveLoop(PlatformCall& call, CFRunLoopRef loop)
{
    return live<RunLoop>(call, loop, "run loop");
}

RunLoopSource* liveSource(PlatformCall& call, CFRunLoopSourceRef source)
{
    return live<RunLoopSource>(call, source, "run-loop source");
}

// Reports misuse and returns null for anything but a known CfString; the callers then leave
// without touching a loop.
const CfString* modeString(PlatformCall& call, CFRunLoopMode mode)
{
    auto* found = call.platform.objects.find<CfString>(mode);
    if (found == nullptr) call.misuse("the mode is not a CFString: " + pointer(mode));
    return found;
}

std::string describeSeconds(CFTimeInterval seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", seconds);
    return text;
}

// One run of the loop. A stop ends the innermost run under way and is
// forgotten when that run ends for another reason; an outer run keeps its own.
class RunUnderWay {
public:
    // The outer stop is saved before the body clears the flag. If a callback stops the loop and
    // then runs it again, the inner run starts unstopped, and the destructor puts the stop back
    // for the outer run to see.
    explicit RunUnderWay(RunLoop& loop) : m_Loop(loop), m_OuterStop(loop.stopRequested)
    {
        ++m_Loop.runs;
        m_Loop.stopRequested = false;
    }
    ~RunUnderWay()
    {
        --m_Loop.runs;
        m_Loop.stopRequested = m_OuterStop;
    }
    // A copy would lower the run count a second time when destroyed.
    RunUnderWay(const RunUnderWay&) = delete;
    RunUnderWay& operator=(const RunUnderWay&) = delete;

private:
    RunLoop& m_Loop;
    const bool m_OuterStop;
};

// Runs a callback of the client's (a completion, other code's source) on this
// thread without the simulation's lock.
template <class Callback>
void callOut(PlatformCall& call, Callback&& callback)
{
    // The lock must be held on entry. While it is released the callback may add or remove sources,
    // stop the loop or run it again, so the caller has to re-read the loop's state afterwards.
    call.lock.unlock();
    callback();
    call.lock.lock();
}

// Each pass runs due events, makes at most one callout, checks the reasons to end, and waits only
// when nothing is ready.
SInt32 run(PlatformCall& call, RunLoop& loop, const std::string& mode, CFTimeInterval seconds,
           bool returnAfterSourceHandled)
{
    Platform& platform = call.platform;
    if (!loop.hasSources(mode)) return kCFRunLoopRunFinished;
    const RunUnderWay underWay(loop);
    // Fixed once, so time spent in callbacks counts against the limit.
    const sim::Time deadline = platform.clock.now() + toDuration(seconds);
    for (;;) {
        // Comes before the sources are looked at, so that a completion queued by a due event can
        // be delivered in the same pass.
        platform.runDueEvents();
        bool handled = false;
        if (std::optional<Completion> completion = loop.takeCompletion(mode)) {
            if (completion->prepare) {
                // An empty callout still counts as a handled source.
                if (std::function<void()> callout = completion->prepare()) callOut(call, callout);
            } else {
                callOut(call, [&] {
                    // The byte count travels as a pointer-sized value: 64 bytes arrive as the
                    // pointer value 64, not as an address to read.
                    completion->callback(completion->refcon, completion->result,
                                         reinterpret_cast<void*>(static_cast<std::uintptr_t>(completion->bytes)));
                });
            }
            handled = true;
        } else if (std::optional<OtherCodeSource> other = loop.takeOtherCodeSource(mode, platform.clock.now())) {
            callOut(call, other->action);
            handled = true;
        }
        // Tested before the stop: if the callback also stopped the loop, the caller gets
        // HandledSource and that stop is dropped with this run.
        if (handled && returnAfterSourceHandled) return kCFRunLoopRunHandledSource;
        if (loop.stopRequested) return kCFRunLoopRunStopped;
        // The callback may have removed the last source of the mode.
        if (!loop.hasSources(mode)) return kCFRunLoopRunFinished;
        // Everything ready is handled before the limit.
        const std::optional<sim::Time> other = loop.nextOtherCodeSource(mode);
        // With a limit of zero and three completions queued, all three are delivered before the
        // run times out, unless it returns after the first.
        if (loop.hasCompletion(mode) || (other && *other <= platform.clock.now())) continue;
        if (platform.clock.now() >= deadline) return kCFRunLoopRunTimedOut;

        sim::Time wakeAt = deadline;
        if (std::optional<sim::Time> next = platform.timeline.next()) wakeAt = std::min(wakeAt, *next);
        // The earliest time wins: with the deadline at 100, a bus event at 40 and other code at
        // 70, the wait ends at 40.
        if (other) wakeAt = std::min(wakeAt, *other);
        if (platform.clock.kind() == sim::ClockKind::Virtual) {
            platform.advanceTo(wakeAt);
        } else {
            // Waking early does no harm, because the next pass checks everything again. Adding or
            // removing a source and stopping the loop all notify platform.wake.
            platform.clock.sleepUntil(call.lock, platform.wake, wakeAt);
        }
    }
}

}  // namespace

extern "C" {

const CFRunLoopMode kCFRunLoopDefaultMode = &g_DefaultModeAnchor;

CFRunLoopRef CFRunLoopGetCurrent(void)
{
    PlatformCall call("CFRunLoopGetCurrent");
    if (call.fault()) return nullptr;
    RunLoop& loop = call.platform.currentRunLoop();
    if (call.recording()) call.result(loop.name());
    return static_cast<CFRunLoopRef>(loop.address());
}

void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode)
{
    PlatformCall call("CFRunLoopAddSource");
    if (call.recording()) {
        call.argument("rl", call.nameOf(rl));
        call.argument("source", call.nameOf(source));
        call.argument("mode", call.nameOf(mode));
    }
    if (call.fault()) return;
    RunLoop* loop = liveLoop(call, rl);
    RunLoopSource* added = liveSource(call, source);
    const CfString* modeName = modeString(call, mode);
    // A source whose owner is gone is ignored without a misuse report.
    if (loop == nullptr || added == nullptr || modeName == nullptr || !added->valid) return;
    loop->add(*added, modeName->value);
    call.platform.wake.notify_all();
}

void CFRunLoopRemoveSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode)
{
    PlatformCall call("CFRunLoopRemoveSource");
    if (call.recording()) {
        call.argument("rl", call.nameOf(rl));
        call.argument("source", call.nameOf(source));
        call.argument("mode", call.nameOf(mode));
    }
    if (call.fault()) return;
    RunLoop* loop = liveLoop(call, rl);
    RunLoopSource* removed = liveSource(call, source);
    const CfString* modeName = modeString(call, mode);
    if (loop == nullptr || removed == nullptr || modeName == nullptr) return;
    loop->remove(*removed, modeName->value);
    // This may have been the last source holding the loop of an ended thread, so loop must not be
    // used after this call.
    call.platform.releaseIdleEndedLoops();
    call.platform.wake.notify_all();
}

SInt32 CFRunLoopRunInMode(CFRunLoopMode mode, CFTimeInterval seconds, Boolean returnAfterSourceHandled)
{
    PlatformCall call("CFRunLoopRunInMode");
    if (call.recording()) {
        call.argument("mode", call.nameOf(mode));
        call.argument("seconds", describeSeconds(seconds));
        call.argument("returnAfterSourceHandled", returnAfterSourceHandled ? "true" : "false");
    }
    // A fault's code becomes the result, and the loop does not run.
    if (auto code = call.fault()) return *code;
    const CfString* modeName = modeString(call, mode);
    if (modeName == nullptr) return kCFRunLoopRunFinished;
    const SInt32 result =
        run(call, call.platform.currentRunLoop(), modeName->value, seconds, returnAfterSourceHandled != 0);
    if (call.recording()) call.result(decimal(result) + " @ " + simplatform::seconds(call.platform.clock.now().count()));
    return result;
}

void CFRunLoopStop(CFRunLoopRef rl)
{
    PlatformCall call("CFRunLoopStop");
    if (call.recording()) call.argument("rl", call.nameOf(rl));
    if (call.fault()) return;
    RunLoop* loop = liveLoop(call, rl);
    if (loop == nullptr || loop->runs == 0) return;  // a loop that is not running ignores it
    loop->stopRequested = true;
    call.platform.wake.notify_all();
}

}  // extern "C"
