// COsxRawIoPipeManager: finds interface 0 of configuration 1 of every
// plugged-in supported device in the I/O Kit registry, under the current USB
// stack's class name and under the older one, which current systems still
// match: what both find is one interface. A HID-class interface gets a
// COsxHidIoPipe, since the HID driver holds it; any other a COsxRawIoPipe.
// The cache (see ACachingIoPipeManager) keys each interface by its registry
// entry ID, which stays the same for an interface while it is plugged in and
// is never another entry's.
#pragma once

#include "common/CachingIoPipeManager.h"
#include "osx/OsxPlatform.h"

class COsxRawIoPipeManager : public ACachingIoPipeManager {
public:
    void BringToFront() override;

private:
    void FindInterfaces(CUpdate& io_rUpdate) override;
};

// The registry class names an interface is matched by, in the order tried.
extern const char* const g_UsbInterfaceClassNames[2];

// Row deviceNum of the device table; false, with both identifiers 0, past its end.
bool getUsbDevices(int deviceNum, int& VendorId, int& ProductId);

// The matching dictionary of interface 0 of configuration 1 of a device with
// these identifiers, for the registry class i_ClassName; null if it cannot be
// made. The caller owns it.
CFMutableDictionaryRef CreateUsbInterfaceMatchingDictionary(const char* i_ClassName, long i_VendorId,
                                                            long i_ProductId);

// An iterator over the matching interface services; 0 if there is none.
io_iterator_t CreateUsbInterfaceDeviceIterator(unsigned int i_MasterPort, const char* i_ClassName,
                                               unsigned long i_VendorId, unsigned long i_ProductId);
