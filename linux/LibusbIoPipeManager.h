// CLibusbIoPipeManager: finds interface 0 of configuration 1 of every
// plugged-in supported device through libusb and keeps one set-up pipe per
// interface, keyed by bus, device address and interface number. A replugged
// device has a new address, and libusb a new device object for it, so it
// gets a new pipe.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "common/IoPipeManager.h"
#include "linux/LibusbIoPipe.h"
#include "linux/LibusbSession.h"
#include "utils/pointer/SimpleRefPtr.h"

class CLibusbIoPipeManager : public AIoPipeManager {
public:
    CLibusbIoPipeManager();
    ~CLibusbIoPipeManager() override;

    CLibusbIoPipeManager(const CLibusbIoPipeManager&) = delete;
    CLibusbIoPipeManager& operator=(const CLibusbIoPipeManager&) = delete;

    std::vector<NVexmoorPointer::CSimpleRefPtr<AIoPipe> > GetIoPipes() override;
    // Starts libusb on the first call (and again after a failed start).
    void UpdateIoPipes() override;
    NVexmoorPointer::CSimpleRefPtr<AIoPipe> GetIoPipe(AIoPipe* i_pIoPipe) override;
    void RemoveIoPipe(AIoPipe* i_pIoPipe) override;

private:
    struct CCachedIoPipe {
        CLibusbIoPipe* m_pLibusbIoPipe;
        NVexmoorPointer::CSimpleRefPtr<AIoPipe> m_IoPipe;
    };

    bool StartSession();

    NVexmoorPointer::CSimpleRefPtr<CLibusbSession> m_Session;
    std::map<std::uint32_t, CCachedIoPipe> m_CachedIoPipes;
    // Devices that may not be opened, told about once while they stay plugged in.
    std::set<std::uint32_t> m_DeniedDevices;
};
