// AIoPipeManager: finds the pipes the plugged-in devices offer, keeps them and
// hands out shared handles to them by identity. Every back end's manager
// derives from ACachingIoPipeManager (common/CachingIoPipeManager.h), which
// keeps the cache; the bridge knows only this interface.
//
// Every operation runs on the calling thread, under the same rule as the
// pipes' (see AIoPipe): calls must not overlap. None waits for input. A pipe
// lives as long as any handle to it; the manager's cache holds one, the
// bridge's attached pipes and every call in progress others.
#pragma once

#include <cstdint>
#include <vector>

#include "common/IoPipe.h"
#include "common/IoPipeFailure.h"
#include "common/UsbDeviceDescription.h"
#include "utils/pointer/SimpleRefPtr.h"

class AIoPipeManager {
public:
    // A supported interface found present by the last UpdateIoPipes.
    struct CPresentInterface {
        // Names the interface while it stays plugged in; no two interfaces
        // present at the same time share one, and a replugged device has a
        // new one.
        std::uint64_t m_Key;
        CUsbDeviceDescription m_Description;
        // The cached pipe, with m_SetUpFailure NONE; or none, when its
        // set-up failed, and m_SetUpFailure says why.
        NVexmoorPointer::CSimpleRefPtr<AIoPipe> m_pIoPipe;
        EIoPipeFailure m_SetUpFailure;
    };

    // Drops the cache's handle to every pipe; pipes nothing else holds are
    // destroyed here (see ~AIoPipe).
    virtual ~AIoPipeManager() {}

    // A handle to every cached pipe, in the cache's order; no USB traffic.
    // May throw std::bad_alloc, leaving the cache unchanged.
    virtual std::vector<NVexmoorPointer::CSimpleRefPtr<AIoPipe> > GetIoPipes() = 0;
    // Rebuilds the cache from the devices plugged in now: interface 0 of
    // configuration 1 of every device in the device table. A pipe whose
    // interface is still present stays the same object and is not set up
    // again; a new interface gets a new pipe, set up now (it is opened and its
    // endpoints read: USB traffic, no wait for input); a pipe whose interface
    // has gone, or whose set-up failed, leaves the cache (a replugged device
    // is a new interface). Reports nothing; a platform failure leaves fewer
    // pipes. May throw std::bad_alloc, leaving the cache as it was.
    virtual void UpdateIoPipes() = 0;
    // Brings the application's process to the front; no USB traffic.
    virtual void BringToFront() {}
    // A handle to the cached pipe with this identity, or an empty one.
    // i_pIoPipe is only compared with the cached pipes, never dereferenced.
    virtual NVexmoorPointer::CSimpleRefPtr<AIoPipe> GetIoPipe(AIoPipe* i_pIoPipe) = 0;
    // Forgets the cached pipe with this identity, if any; the pipe is
    // destroyed now if nothing else holds it. Throws nothing.
    virtual void RemoveIoPipe(AIoPipe* i_pIoPipe) = 0;
    // Every supported interface the last UpdateIoPipes found, in the cache's
    // order: those whose pipe is cached (not removed since), and those whose
    // set-up failed. No USB traffic. May throw std::bad_alloc.
    virtual std::vector<CPresentInterface> GetPresentInterfaces() = 0;
};
