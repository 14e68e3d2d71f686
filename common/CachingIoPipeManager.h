// ACachingIoPipeManager: the pipe cache every back end's manager shares. It
// answers GetIoPipes, GetIoPipe and RemoveIoPipe, and rebuilds the cache on
// UpdateIoPipes; a back end supplies only what its platform knows: the
// supported interfaces present now, each with its key, and the set-up of a
// pipe for one (FindInterfaces).
//
// A key names one interface for as long as it stays plugged in, and no two
// interfaces present at the same time share one; a replugged device is a new
// interface with a new key. The cache holds one set-up pipe per key and lists
// them in ascending key order. Beside it the manager keeps the interfaces
// whose set-up failed at the last update, with what their pipe could tell of
// the device and why it failed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "common/IoPipeManager.h"
#include "utils/pointer/SimpleRefPtr.h"

class ACachingIoPipeManager : public AIoPipeManager {
public:
    typedef std::uint64_t TKey;
    class CUpdate;

    ACachingIoPipeManager() = default;

    ACachingIoPipeManager(const ACachingIoPipeManager&) = delete;
    ACachingIoPipeManager& operator=(const ACachingIoPipeManager&) = delete;

    std::vector<NVexmoorPointer::CSimpleRefPtr<AIoPipe> > GetIoPipes() final;
    void UpdateIoPipes() final;
    NVexmoorPointer::CSimpleRefPtr<AIoPipe> GetIoPipe(AIoPipe* i_pIoPipe) final;
    void RemoveIoPipe(AIoPipe* i_pIoPipe) final;
    std::vector<CPresentInterface> GetPresentInterfaces() final;

protected:
    // Adds to io_rUpdate every supported interface present now (interface 0
    // of configuration 1 of every device in the device table), in any order.
    // What the platform fails to enumerate is not added, and its pipes leave
    // the cache. May throw std::bad_alloc: the cache then stays as it was.
    virtual void FindInterfaces(CUpdate& io_rUpdate) = 0;

private:
    typedef std::map<TKey, NVexmoorPointer::CSimpleRefPtr<AIoPipe> > CIoPipeMap;
    struct CRefusal {
        CUsbDeviceDescription m_Description;
        EIoPipeFailure m_Failure;
    };
    typedef std::map<TKey, CRefusal> CRefusalMap;

    CIoPipeMap m_CachedIoPipes;
    CRefusalMap m_RefusedInterfaces;
};

// One rebuild of the cache: the interfaces added make the new cache, which
// replaces the old one as a whole once FindInterfaces has returned.
class ACachingIoPipeManager::CUpdate {
public:
    CUpdate(const CUpdate&) = delete;
    CUpdate& operator=(const CUpdate&) = delete;

    // An interface present now. The pipe cached for its key stays, the same
    // object and not set up again; otherwise i_SetUp() makes the pipe, set
    // up, or answers null when that failed (the interface then stays out of
    // the cache until the next update tries again). A key added before in
    // this update changes nothing, and sets nothing up.
    template <class TSetUp>
    void Add(TKey i_Key, TSetUp i_SetUp)
    {
        Add(i_Key, [](const AIoPipe&) { return true; }, i_SetUp);
    }

    // Called by the set-up of Add for i_Key when it fails, before it answers
    // null: the interface is listed as present, with what the pipe that
    // failed to set up knows of the device and why it failed.
    void Refuse(TKey i_Key, const AIoPipe& i_rFailedIoPipe);

    // The same, where the platform can tell that the pipe cached for the key
    // no longer serves the interface: it stays only while
    // i_IsCurrent(cached pipe) holds, and is replaced otherwise.
    template <class TIsCurrent, class TSetUp>
    void Add(TKey i_Key, TIsCurrent i_IsCurrent, TSetUp i_SetUp)
    {
        // Where the key goes in the new cache, found once.
        const auto Slot = m_NewIoPipes.lower_bound(i_Key);
        if ((Slot != m_NewIoPipes.end() && Slot->first == i_Key) || m_FailedKeys.count(i_Key) != 0)
            return;
        const auto Cached = m_rCachedIoPipes.find(i_Key);
        if (Cached != m_rCachedIoPipes.end() && i_IsCurrent(*Cached->second.Get())) {
            m_NewIoPipes.emplace_hint(Slot, *Cached);
            return;
        }
        std::unique_ptr<AIoPipe> pIoPipe = i_SetUp();
        if (pIoPipe == nullptr) {
            m_FailedKeys.insert(i_Key);
            return;
        }
        m_NewIoPipes.emplace_hint(Slot, i_Key,
                                  NVexmoorPointer::CSimpleRefPtr<AIoPipe>(pIoPipe.release()));
    }

private:
    friend class ACachingIoPipeManager;

    explicit CUpdate(const CIoPipeMap& i_rCachedIoPipes);

    const CIoPipeMap& m_rCachedIoPipes;
    CIoPipeMap m_NewIoPipes;
    // The keys added whose set-up failed; every other key added is in
    // m_NewIoPipes.
    std::set<TKey> m_FailedKeys;
    CRefusalMap m_NewRefusals;
};
