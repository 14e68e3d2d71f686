// CLibusbIoPipeManager: finds interface 0 of configuration 1 of every
// plugged-in supported device through libusb. The cache (see
// ACachingIoPipeManager) keys each interface by bus, device address and
// interface number. A replugged device has a new address, and libusb a new
// device object for it, so it gets a new pipe; so does a device whose pipe
// has found it gone.
#pragma once

#include <set>

#include "common/CachingIoPipeManager.h"
#include "linux/LibusbSession.h"
#include "utils/pointer/SimpleRefPtr.h"

class CLibusbIoPipeManager : public ACachingIoPipeManager {
private:
    // Starts libusb on the first update (and again after a failed start).
    void FindInterfaces(CUpdate& io_rUpdate) override;
    bool StartSession();

    NVexmoorPointer::CSimpleRefPtr<CLibusbSession> m_Session;
    // Devices that may not be opened, told about once while they stay plugged in.
    std::set<TKey> m_DeniedDevices;
};
