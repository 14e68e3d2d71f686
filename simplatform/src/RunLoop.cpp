/*
 * Holds the sources of one run loop as pairs of source and mode, next to a list of timed actions
 * from other code that belong to the default mode. Finished reads wait in the source itself, so a
 * source added in several modes has one queue, and whichever run takes a completion first removes
 * it for the others. The has and next queries change nothing, while the take methods hand an item
 * over and remove it.
 */
#include "RunLoop.h"

#include <algorithm>

#include "Platform.h"

namespace simplatform {

bool RunLoop::holds(const RunLoopSource& source, const std::string& mode) const
{
    return std::any_of(sources.begin(), sources.end(),
                       [&](const auto& entry) { return entry.first == &source && entry.second == mode; });
}

bool RunLoop::hasSources(const std::string& mode) const
{
    if (mode == kDefaultMode && !otherCodeSources.empty()) return true;
    return std::any_of(sources.begin(), sources.end(),
                       [&](const auto& entry) { return entry.second == mode; });
}

void RunLoop::add(RunLoopSource& source, const std::string& mode)
{
    // Each pair is kept once, so a repeated add has no effect and one remove undoes it.
    if (!holds(source, mode)) sources.emplace_back(&source, mode);
}

void RunLoop::remove(const RunLoopSource& source, const std::string& mode)
{
    sources.erase(
        std::remove_if(sources.begin(), sources.end(),
                       [&](const auto& entry) { return entry.first == &source && entry.second == mode; }),
        sources.end());
}

void RunLoop::removeEverywhere(const RunLoopSource& source)
{
    sources.erase(std::remove_if(sources.begin(), sources.end(),
                                 [&](const auto& entry) { return entry.first == &source; }),
                  sources.end());
}

bool RunLoop::hasCompletion(const std::string& mode) const
{
    return std::any_of(sources.begin(), sources.end(), [&](const auto& entry) {
        return entry.second == mode && entry.first->valid && !entry.first->pending.empty();
    });
}

std::optional<Completion> RunLoop::takeCompletion(const std::string& mode)
{
    // Sources are tried in the order they were added, so an earlier source with completions
    // waiting is served before a later one. Invalid sources are passed over.
    for (auto& [source, sourceMode] : sources) {
        if (sourceMode == mode && source->valid && !source->pending.empty()) {
            Completion next = source->pending.front();
            source->pending.pop_front();
            return next;
        }
    }
    return std::nullopt;
}

void RunLoop::destroy(ObjectTable&)
{
    std::vector<RunLoop*>& loops = Platform::instance().runLoops;
    loops.erase(std::remove(loops.begin(), loops.end(), this), loops.end());
}

std::optional<sim::Time> RunLoop::nextOtherCodeSource(const std::string& mode) const
{
    if (mode != kDefaultMode || otherCodeSources.empty()) return std::nullopt;
    // Among equal times the first in the list wins, here and in takeOtherCodeSource.
    return std::min_element(otherCodeSources.begin(), otherCodeSources.end(),
                            [](const auto& left, const auto& right) { return left.due < right.due; })
        ->due;
}

std::optional<OtherCodeSource> RunLoop::takeOtherCodeSource(const std::string& mode, sim::Time now)
{
    if (mode != kDefaultMode || otherCodeSources.empty()) return std::nullopt;
    auto due = std::min_element(otherCodeSources.begin(), otherCodeSources.end(),
                                [](const auto& left, const auto& right) { return left.due < right.due; });
    // The earliest is enough to test: if it is not due, none is. With times 3 and 5 and now at 4,
    // the first call takes 3 and the second finds nothing.
    if (due->due > now) return std::nullopt;
    OtherCodeSource taken = std::move(*due);
    otherCodeSources.erase(due);
    return taken;
}

}  // namespace simplatform
