// Actions to run before a chosen call of a platform operation, on the
// calling thread and without the simulation's lock: how a test makes the
// world change at an exact point inside the client's work.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace simplatform {

class CallHooks {
public:
    // Before the nth call of `operation` from now on (1 = the next).
    void add(std::string_view operation, int nth, std::function<void()> action);
    // Counts one call of `operation`; the action due before it, if any.
    std::function<void()> take(std::string_view operation);
    void clear();

private:
    std::map<std::string, std::uint64_t, std::less<>> m_CallCounts;
    std::multimap<std::string, std::pair<std::uint64_t, std::function<void()>>, std::less<>> m_Hooks;
};

}  // namespace simplatform
