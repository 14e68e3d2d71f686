/*
 * Keeps set-up pipes in a map by key and answers lookups from it by comparing pipe addresses. An
 * update builds its pipes and refusals in a separate object that reads the old map by reference,
 * and two swaps then install both results. The list of present interfaces merges the two maps.
 */
#include "common/CachingIoPipeManager.h"

using NVexmoorPointer::CSimpleRefPtr;

ACachingIoPipeManager::CUpdate::CUpdate(const CIoPipeMap& i_rCachedIoPipes)
    : m_rCachedIoPipes(i_rCachedIoPipes)
{
}

std::vector<CSimpleRefPtr<AIoPipe> > ACachingIoPipeManager::GetIoPipes()
{
    std::vector<CSimpleRefPtr<AIoPipe> > IoPipes;
    IoPipes.reserve(m_CachedIoPipes.size());
    for (const auto& rEntry : m_CachedIoPipes)
        IoPipes.push_back(rEntry.second);
    return IoPipes;
}

void ACachingIoPipeManager::UpdateIoPipes()
{
    // Update refers to the live cache, so the cache must not change until FindInterfaces returns.
    // If that throws, neither swap runs and the refusals stay as they were too.
    CUpdate Update(m_CachedIoPipes);
    FindInterfaces(Update);
    // Swapping never deletes a pipe kept by both maps; the pipes left behind
    // in the update's map are dropped with it.
    m_CachedIoPipes.swap(Update.m_NewIoPipes);
    m_RefusedInterfaces.swap(Update.m_NewRefusals);
}

CSimpleRefPtr<AIoPipe> ACachingIoPipeManager::GetIoPipe(AIoPipe* i_pIoPipe)
{
    for (const auto& rEntry : m_CachedIoPipes) {
        if (rEntry.second.Get() == i_pIoPipe)
            return rEntry.second;
    }
    return CSimpleRefPtr<AIoPipe>();
}

void ACachingIoPipeManager::RemoveIoPipe(AIoPipe* i_pIoPipe)
{
    for (auto Entry = m_CachedIoPipes.begin(); Entry != m_CachedIoPipes.end(); ++Entry) {
        if (Entry->second.Get() == i_pIoPipe) {
            // Erasing invalidates Entry, so the loop must end here. The next update finds no
            // cached pipe for this key and sets one up anew if the interface is still added.
            m_CachedIoPipes.erase(Entry);
            return;
        }
    }
}

std::vector<AIoPipeManager::CPresentInterface> ACachingIoPipeManager::GetPresentInterfaces()
{
    std::vector<CPresentInterface> Interfaces;
    Interfaces.reserve(m_CachedIoPipes.size() + m_RefusedInterfaces.size());
    auto Cached = m_CachedIoPipes.begin();
    auto Refused = m_RefusedInterfaces.begin();
    // Both maps are in key order, and no key is in both.
    while (Cached != m_CachedIoPipes.end() || Refused != m_RefusedInterfaces.end()) {
        // Cached keys 2 and 5 with refused key 3 come out as 2, 3, 5. The end checks come first so
        // that neither end iterator is dereferenced.
        if (Refused == m_RefusedInterfaces.end() ||
            (Cached != m_CachedIoPipes.end() && Cached->first < Refused->first)) {
            Interfaces.push_back(CPresentInterface{Cached->first,
                                                   Cached->second->GetDeviceDescription(),
                                                   Cached->second, IO_PIPE_FAILURE_NONE});
            ++Cached;
        } else {
            Interfaces.push_back(CPresentInterface{Refused->first, Refused->second.m_Description,
                                                   CSimpleRefPtr<AIoPipe>(),
                                                   Refused->second.m_Failure});
            ++Refused;
        }
    }
    return Interfaces;
}

void ACachingIoPipeManager::CUpdate::Refuse(TKey i_Key, const AIoPipe& i_rFailedIoPipe)
{
    // Stores copies, so the entry does not depend on the failed pipe's lifetime; a second refusal
    // for a key overwrites the first.
    m_NewRefusals[i_Key] =
        CRefusal{i_rFailedIoPipe.GetDeviceDescription(), i_rFailedIoPipe.GetLastFailure()};
}
