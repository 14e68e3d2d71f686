/*
 * Holds at most one libusb interface claim, marked by a non-null handle; the handle is borrowed,
 * so it must stay open until the release.
 */
#include "linux/LibusbClaimedInterface.h"

CLibusbClaimedInterface::CLibusbClaimedInterface() : m_pHandle(nullptr), m_InterfaceNumber(0) {}

CLibusbClaimedInterface::~CLibusbClaimedInterface()
{
    Release();
}

int CLibusbClaimedInterface::Claim(libusb_device_handle* i_pHandle, int i_InterfaceNumber)
{
    // The earlier claim goes first, so a failed new claim leaves the holder empty.
    Release();
    const int Result = libusb_claim_interface(i_pHandle, i_InterfaceNumber);
    if (Result == LIBUSB_SUCCESS) {
        m_pHandle = i_pHandle;
        m_InterfaceNumber = i_InterfaceNumber;
    }
    return Result;
}

void CLibusbClaimedInterface::Release()
{
    if (m_pHandle == nullptr)
        return;
    // Fails only when the device has gone, which released it anyway.
    libusb_release_interface(m_pHandle, m_InterfaceNumber);
    m_pHandle = nullptr;
}
