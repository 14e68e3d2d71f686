/*
 * Counts calls per operation and hands each hook's action to the caller of take once, when the
 * count reaches the hook's number.
 */
#include "CallHooks.h"

#include <stdexcept>

namespace simplatform {

void CallHooks::add(std::string_view operation, int nth, std::function<void()> action)
{
    if (nth < 1) throw std::invalid_argument("a call number is 1 or more");
    if (!action) throw std::invalid_argument("no action");
    // Stored as an absolute number: after 5 counted calls, nth 2 means call 7.
    const std::uint64_t counted = m_CallCounts[std::string(operation)];
    m_Hooks.emplace(std::string(operation), std::make_pair(counted + static_cast<std::uint64_t>(nth), std::move(action)));
}

std::function<void()> CallHooks::take(std::string_view operation)
{
    // Counting may pause while no hook is set, because add starts from the count as it stands.
    if (m_Hooks.empty()) return {};
    auto count = m_CallCounts.find(operation);
    if (count == m_CallCounts.end()) count = m_CallCounts.emplace(std::string(operation), 0).first;
    const std::uint64_t callNumber = ++count->second;
    auto [first, last] = m_Hooks.equal_range(operation);
    for (auto hook = first; hook != last; ++hook) {
        if (hook->second.first != callNumber) continue;
        // Moved out first, since erase destroys the stored one.
        std::function<void()> action = std::move(hook->second.second);
        m_Hooks.erase(hook);
        return action;
    }
    return {};
}

void CallHooks::clear()
{
    m_Hooks.clear();
    m_CallCounts.clear();
}

}  // namespace simplatform
