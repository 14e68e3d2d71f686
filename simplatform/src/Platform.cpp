#include "Platform.h"

#include "ComTables.h"

namespace simplatform {

namespace {

// The calling thread's number and run loop. The loop outlives the thread while
// sources are left on it, so that they are still reported, and while the
// client holds it.
struct ThreadState {
    int number = 0;
    RunLoop* loop = nullptr;

    ~ThreadState()
    {
        if (loop == nullptr) return;
        Platform& platform = Platform::instance();
        std::lock_guard<std::mutex> lock(platform.mutex);
        RunLoop& ended = *loop;
        loop = nullptr;
        platform.threadEnded(ended);
    }
};

thread_local ThreadState t_Thread;
int g_ThreadCount = 0;

}  // namespace

Platform& Platform::instance()
{
    // Never destroyed: threads may still call in while the process exits.
    static Platform* const s_Platform = new Platform();
    return *s_Platform;
}

Platform::Platform() : objects(ComSlot{&g_PlugInTable, &g_InterfaceTable, &g_DeviceTable})
{
    objects.alias(&g_DefaultModeAnchor, constants.string(objects, "kCFRunLoopDefaultMode"));
}

sim::Time Platform::busTime() const
{
    return m_EventTime ? *m_EventTime : clock.now();
}

void Platform::runDueEvents()
{
    while (auto due = timeline.takeDue(clock.now())) {
        m_EventTime = due->first;
        due->second();
    }
    m_EventTime.reset();
}

void Platform::advanceTo(sim::Time time)
{
    for (auto next = timeline.next(); next && *next <= time; next = timeline.next()) {
        clock.moveTo(*next);
        runDueEvents();
    }
    clock.moveTo(time);
    runDueEvents();
}

void Platform::post(RunLoopSource& source, const Completion& completion, sim::Duration delay)
{
    if (delay > sim::Duration::zero()) {
        // The source may be gone by then, its memory freed: it is found by its address.
        const void* address = source.address();
        timeline.schedule(busTime() + delay, 0, [this, address, completion] {
            if (auto* later = objects.find<RunLoopSource>(address)) post(*later, completion);
        });
        return;
    }
    if (!source.valid) return;
    source.pending.push_back(completion);
    wake.notify_all();
}

RunLoop& Platform::currentRunLoop()
{
    if (t_Thread.loop == nullptr) {
        RunLoop* loop = objects.create<RunLoop>(epoch, currentThread());
        loop->clientRefs = 0;  // CFRunLoopGetCurrent gives no reference
        loop->internalRefs = 1;
        runLoops.push_back(loop);
        t_Thread.loop = loop;
    }
    return *t_Thread.loop;
}

int Platform::currentThread()
{
    if (t_Thread.number == 0) t_Thread.number = ++g_ThreadCount;
    return t_Thread.number;
}

void Platform::threadEnded(RunLoop& loop)
{
    loop.threadEnded = true;
    releaseIdleEndedLoops();
}

void Platform::releaseIdleEndedLoops()
{
    // Releasing a loop may take it off runLoops.
    const std::vector<RunLoop*> loops = runLoops;
    for (RunLoop* loop : loops) {
        if (loop->threadEnded && loop->sources.empty() && loop->internalRefs > 0) objects.releaseInternal(*loop);
    }
}

void Platform::dropSource(RunLoopSource*& io_source)
{
    if (io_source == nullptr) return;
    io_source->valid = false;
    io_source->pending.clear();
    for (RunLoop* loop : runLoops) loop->removeEverywhere(*io_source);
    releaseIdleEndedLoops();
    RunLoopSource* released = io_source;
    io_source = nullptr;
    objects.releaseInternal(*released);
}

void Platform::reset()
{
    bus.clear();
    registry.terminateAll();
    registry.resetNames();
    registry.masterPortRefs = 0;
    for (RunLoop* loop : runLoops) {
        loop->sources.clear();
        loop->otherCodeSources.clear();
        loop->stopRequested = false;
    }
    objects.forEach([](Object& object) {
        if (auto* source = dynamic_cast<RunLoopSource*>(&object)) source->pending.clear();
    });
    timeline.clear();
    faults.clear();
    hooks.clear();
    registry.stack = sim::UsbStack::Current;
    record.clear();
    misuse.clear();
    clock.reset();
    m_EventTime.reset();
    releaseIdleEndedLoops();
    ++epoch;
    wake.notify_all();
}

}  // namespace simplatform
