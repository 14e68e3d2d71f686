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
    CUpdate Update(m_CachedIoPipes);
    FindInterfaces(Update);
    // Swapping never deletes a pipe kept by both maps; the pipes left behind
    // in the update's map are dropped with it.
    m_CachedIoPipes.swap(Update.m_NewIoPipes);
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
            m_CachedIoPipes.erase(Entry);
            return;
        }
    }
}
