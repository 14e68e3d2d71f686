/*
 * Simulates enumeration over the plugged map and logs what happens to one process-wide event list.
 * Tests change plugged at any time, but the cache of pipes follows only when UpdateIoPipes runs;
 * GetIoPipes, GetIoPipe and GetPresentInterfaces read that cache without refreshing it. Pipes
 * enter and leave the live map by themselves, so one can outlive its cache entry.
 */
#include "tests/bridge/double/FakeIoPipeManager.h"

#include <iterator>
#include <new>

using NVexmoorPointer::CSimpleRefPtr;

std::vector<std::string>& FakeEvents()
{
    static std::vector<std::string> events;
    return events;
}

std::map<int, FakeIoPipe*>& LiveFakePipes()
{
    static std::map<int, FakeIoPipe*> pipes;
    return pipes;
}

FakeIoPipeManager::~FakeIoPipeManager()
{
    // The two events bracket the clearing: pipes that only the cache kept alive log their
    // destruction between them, and pipes held elsewhere log it later.
    FakeEvents().push_back("destroy manager");
    cache_.clear();
    FakeEvents().push_back("manager destroyed");
}

std::vector<CSimpleRefPtr<AIoPipe> > FakeIoPipeManager::GetIoPipes()
{
    if (failure_ == Failure::listingAfterRefresh && refreshed_)
        throw std::bad_alloc();
    std::vector<CSimpleRefPtr<AIoPipe> > pipes;
    for (const auto& entry : cache_)
        pipes.push_back(entry.second);
    return pipes;
}

void FakeIoPipeManager::UpdateIoPipes()
{
    FakeEvents().push_back("UpdateIoPipes");
    // Thrown before the cache is touched, though the call is already logged.
    if (failure_ == Failure::refresh)
        throw std::bad_alloc();
    for (auto entry = cache_.begin(); entry != cache_.end();)
        entry = plugged.count(entry->first) == 0 ? cache_.erase(entry) : std::next(entry);
    for (const auto& device : plugged) {
        if (device.second.refusal != IO_PIPE_FAILURE_NONE) {
            cache_.erase(device.first);
        } else if (cache_.count(device.first) == 0) {
            auto* fake = new FakeIoPipe(device.first, device.second.inputSize, device.second.outputSize);
            fake->description = device.second.description;
            cache_.emplace(device.first, CSimpleRefPtr<AIoPipe>(fake));
        }
    }
    refreshed_ = true;
}

void FakeIoPipeManager::failAt(Failure failure)
{
    failure_ = failure;
    // Makes listingAfterRefresh wait for a new UpdateIoPipes, even if one ran before this call.
    refreshed_ = false;
}

void FakeIoPipeManager::BringToFront()
{
    FakeEvents().push_back("BringToFront");
}

CSimpleRefPtr<AIoPipe> FakeIoPipeManager::GetIoPipe(AIoPipe* pipe)
{
    for (const auto& entry : cache_)
        if (entry.second.Get() == pipe)
            return entry.second;
    // An empty pointer tells the caller that the pipe is not, or no longer, cached.
    return CSimpleRefPtr<AIoPipe>();
}

void FakeIoPipeManager::RemoveIoPipe(AIoPipe* pipe)
{
    FakeEvents().push_back(pipe == nullptr ? "RemoveIoPipe null" : "RemoveIoPipe");
    for (auto entry = cache_.begin(); entry != cache_.end(); ++entry) {
        if (entry->second.Get() == pipe) {
            // The device stays plugged, so the next UpdateIoPipes makes a new pipe for it unless
            // it is refused.
            cache_.erase(entry);
            return;
        }
    }
}

std::vector<AIoPipeManager::CPresentInterface> FakeIoPipeManager::GetPresentInterfaces()
{
    std::vector<CPresentInterface> interfaces;
    for (const auto& [id, device] : plugged) {
        // Device 3 gets 0x0000000300000001; the lower half is 1 for every device.
        const std::uint64_t key = static_cast<std::uint64_t>(id) << 32 | 1;
        const auto cached = cache_.find(id);
        // A cached pipe wins over a refusal set since the last refresh. A device with neither,
        // such as one just plugged, is not listed.
        if (cached != cache_.end())
            interfaces.push_back({key, device.description, cached->second, IO_PIPE_FAILURE_NONE});
        else if (device.refusal != IO_PIPE_FAILURE_NONE)
            interfaces.push_back({key, device.description, CSimpleRefPtr<AIoPipe>(), device.refusal});
    }
    return interfaces;
}
