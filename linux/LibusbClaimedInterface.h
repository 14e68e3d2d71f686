// CLibusbClaimedInterface: an interface this process has claimed, released
// again when the holder goes. With libusb's automatic detaching on, the
// claim has taken the interface from its kernel driver (the HID driver, say)
// and the release gives it back.
#pragma once

#include "linux/LibusbHolders.h"

class CLibusbClaimedInterface {
public:
    CLibusbClaimedInterface();
    ~CLibusbClaimedInterface();

    CLibusbClaimedInterface(const CLibusbClaimedInterface&) = delete;
    CLibusbClaimedInterface& operator=(const CLibusbClaimedInterface&) = delete;

    // libusb's result; the holder releases the interface only if it was claimed.
    int Claim(libusb_device_handle* i_pHandle, int i_InterfaceNumber);
    void Release();

private:
    libusb_device_handle* m_pHandle;
    int m_InterfaceNumber;
};
