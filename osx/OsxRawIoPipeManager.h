// COsxRawIoPipeManager: finds the interface 0 of configuration 1 of every
// plugged-in supported device and keeps one set-up pipe per interface, keyed
// by the interface's registry handle.
#pragma once

#include <map>
#include <vector>

#include "common/IoPipeManager.h"
#include "osx/OsxPlatform.h"
#include "utils/pointer/SimpleRefPtr.h"

class COsxRawIoPipeManager : public AIoPipeManager {
public:
    COsxRawIoPipeManager();
    ~COsxRawIoPipeManager() override;

    COsxRawIoPipeManager(const COsxRawIoPipeManager&) = delete;
    COsxRawIoPipeManager& operator=(const COsxRawIoPipeManager&) = delete;

    std::vector<NVexmoorPointer::CSimpleRefPtr<AIoPipe> > GetIoPipes() override;
    void UpdateIoPipes() override;
    void BringToFront() override;
    NVexmoorPointer::CSimpleRefPtr<AIoPipe> GetIoPipe(AIoPipe* i_pIoPipe) override;
    void RemoveIoPipe(AIoPipe* i_pIoPipe) override;

private:
    std::map<unsigned int, NVexmoorPointer::CSimpleRefPtr<AIoPipe> > m_CachedIoPipes;
};

// Row deviceNum of the device table; false, with both identifiers 0, past its end.
bool getUsbDevices(int deviceNum, int& VendorId, int& ProductId);

// The matching dictionary of interface 0 of configuration 1 of a device with
// these identifiers; null if it cannot be made. The caller owns it.
CFMutableDictionaryRef CreateUsbInterfaceMatchingDictionary(long i_VendorId, long i_ProductId);

// An iterator over the matching interface services; 0 if there is none.
io_iterator_t CreateUsbInterfaceDeviceIterator(unsigned int i_MasterPort, unsigned long i_VendorId,
                                               unsigned long i_ProductId);
