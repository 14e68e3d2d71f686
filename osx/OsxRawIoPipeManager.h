// COsxRawIoPipeManager: finds interface 0 of configuration 1 of every
// plugged-in supported device in the I/O Kit registry. The cache (see
// ACachingIoPipeManager) keys each interface by its registry handle, which
// stays the same for an interface while it is plugged in and differs between
// interfaces present at the same time.
#pragma once

#include "common/CachingIoPipeManager.h"
#include "osx/OsxPlatform.h"

class COsxRawIoPipeManager : public ACachingIoPipeManager {
public:
    void BringToFront() override;

private:
    void FindInterfaces(CUpdate& io_rUpdate) override;
};

// Row deviceNum of the device table; false, with both identifiers 0, past its end.
bool getUsbDevices(int deviceNum, int& VendorId, int& ProductId);

// The matching dictionary of interface 0 of configuration 1 of a device with
// these identifiers; null if it cannot be made. The caller owns it.
CFMutableDictionaryRef CreateUsbInterfaceMatchingDictionary(long i_VendorId, long i_ProductId);

// An iterator over the matching interface services; 0 if there is none.
io_iterator_t CreateUsbInterfaceDeviceIterator(unsigned int i_MasterPort, unsigned long i_VendorId,
                                               unsigned long i_ProductId);
