// The simulated platform's whole state, behind one lock. Bus events are
// processed by whichever thread is inside a platform or control call; client
// callbacks are never called with the lock held.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Bus.h"
#include "CallRecord.h"
#include "CfTypes.h"
#include "Clock.h"
#include "Faults.h"
#include "Objects.h"
#include "Registry.h"
#include "RunLoop.h"
#include "devices/Timeline.h"

struct __CFString;

namespace simplatform {

// The object kCFRunLoopDefaultMode points to.
extern const __CFString g_DefaultModeAnchor;

class Platform {
public:
    static Platform& instance();

    std::mutex mutex;
    std::condition_variable wake;  // something a waiting run loop may care about changed
    Clock clock;
    devices::Timeline timeline;
    ObjectTable objects;
    ConstantPool constants;
    Registry registry;
    Bus bus{*this};
    Faults faults;
    CallRecord record;
    std::vector<std::string> misuse;
    std::vector<RunLoop*> runLoops;
    std::uint64_t epoch = 1;  // bumped by every reset

    // The time of the bus event being processed, otherwise now.
    sim::Time busTime() const;
    // Processes every bus event due by now.
    void runDueEvents();
    // Moves time forward to `time`, processing events at their own times.
    void advanceTo(sim::Time time);
    // Queues a completion on its source, after `delay`; dropped if the source
    // is invalidated or gone first.
    void post(RunLoopSource& source, const Completion& completion, sim::Duration delay = {});
    RunLoop& currentRunLoop();
    // 1 for the first thread that called in, and so on.
    int currentThread();
    void threadEnded(RunLoop& loop);
    // The run loops of ended threads go once no source is on them and the
    // client holds no reference to them.
    void releaseIdleEndedLoops();
    void reset();

private:
    Platform();
    std::optional<sim::Time> m_EventTime;
};

}  // namespace simplatform
