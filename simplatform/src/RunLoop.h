// Run loops and the run-loop sources that deliver read completions.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Objects.h"
#include "simplatform/IOUSBLib.h"
#include "simplatform/Time.h"

namespace simplatform {

// One finished read, waiting for a run loop to call its callback; or, with
// `prepare`, a callout of another shape (a HID device's report or removal).
struct Completion {
    IOAsyncCallback1 callback = nullptr;
    void* refcon = nullptr;
    IOReturn result = kIOReturnSuccess;
    std::uint32_t bytes = 0;
    // Run under the simulation's lock when a run loop takes the completion:
    // the callout to make without the lock, or an empty one for none.
    std::function<std::function<void()>()> prepare;
    // A HID device's input report, which closing the device discards.
    bool isHidReport = false;
};

// The event source of one platform object (an interface, a HID device):
// completions queue here until a run loop that holds the source runs in a
// mode it was added in.
class RunLoopSource final : public Object {
public:
    static constexpr AddressKind kAddressKind = AddressKind::RunLoopSource;
    explicit RunLoopSource(Object& owner) : owner(&owner) {}

    Object* owner;
    bool valid = true;  // false once its interface object is gone
    std::deque<Completion> pending;
};

// Other code's work on a thread's run loop, like a timer of the default mode:
// it runs the first time the loop runs in that mode at or after its time.
struct OtherCodeSource {
    sim::Time due{};
    std::function<void()> action;
};

// The run loop of one thread.
class RunLoop final : public Object {
public:
    static constexpr AddressKind kAddressKind = AddressKind::RunLoop;
    static constexpr const char* kDefaultMode = "kCFRunLoopDefaultMode";

    explicit RunLoop(int thread) : thread(thread) {}

    bool holds(const RunLoopSource& source, const std::string& mode) const;
    // Completion sources, or other code's, in `mode`.
    bool hasSources(const std::string& mode) const;
    void add(RunLoopSource& source, const std::string& mode);
    void remove(const RunLoopSource& source, const std::string& mode);
    void removeEverywhere(const RunLoopSource& source);
    bool hasCompletion(const std::string& mode) const;
    // The next completion of a source held in `mode`, taken off its source.
    std::optional<Completion> takeCompletion(const std::string& mode);
    // When other code's next source in `mode` falls due; none if it has none.
    std::optional<sim::Time> nextOtherCodeSource(const std::string& mode) const;
    // Other code's source in `mode` due by `now`, taken off the loop.
    std::optional<OtherCodeSource> takeOtherCodeSource(const std::string& mode, sim::Time now);

    const int thread;
    bool threadEnded = false;
    int runs = 0;                // nested CFRunLoopRunInMode calls under way
    bool stopRequested = false;  // ends the innermost run; only set while one is under way
    std::vector<std::pair<RunLoopSource*, std::string>> sources;
    std::vector<OtherCodeSource> otherCodeSources;  // all of the default mode

private:
    // Its thread has ended and nothing holds it: off the platform's list.
    void destroy(ObjectTable& objects) override;
};

}  // namespace simplatform
