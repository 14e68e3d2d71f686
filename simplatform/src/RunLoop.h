// Run loops and the run-loop sources that deliver read completions.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Objects.h"
#include "simplatform/IOUSBLib.h"

namespace simplatform {

class UserClient;

// One finished read, waiting for a run loop to call its callback.
struct Completion {
    IOAsyncCallback1 callback = nullptr;
    void* refcon = nullptr;
    IOReturn result = kIOReturnSuccess;
    std::uint32_t bytes = 0;
};

// The asynchronous event source of one interface object: completions queue
// here until a run loop that holds the source runs in a mode it was added in.
class RunLoopSource final : public Object {
public:
    static constexpr AddressKind kAddressKind = AddressKind::RunLoopSource;
    explicit RunLoopSource(UserClient& owner) : owner(&owner) {}

    UserClient* owner;
    bool valid = true;  // false once its interface object is gone
    std::deque<Completion> pending;
};

// The run loop of one thread.
class RunLoop final : public Object {
public:
    static constexpr AddressKind kAddressKind = AddressKind::RunLoop;
    explicit RunLoop(int thread) : thread(thread) {}

    bool holds(const RunLoopSource& source, const std::string& mode) const;
    bool hasSources(const std::string& mode) const;
    void add(RunLoopSource& source, const std::string& mode);
    void remove(const RunLoopSource& source, const std::string& mode);
    void removeEverywhere(const RunLoopSource& source);
    bool hasCompletion(const std::string& mode) const;
    // The next completion of a source held in `mode`, taken off its source.
    std::optional<Completion> takeCompletion(const std::string& mode);

    const int thread;
    bool threadEnded = false;
    bool stopRequested = false;  // also set while not running: ends the next run
    std::vector<std::pair<RunLoopSource*, std::string>> sources;

private:
    // Its thread has ended and nothing holds it: off the platform's list.
    void destroy(ObjectTable& objects) override;
};

}  // namespace simplatform
