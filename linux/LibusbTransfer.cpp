/*
 * Fills and submits one libusb transfer and follows it until its callback. Allocate() has to
 * succeed before the first submit. Both submit methods end in Submit(), which records whom to
 * tell; libusb later calls Callback(), which finds the object through user_data and passes the
 * news on.
 */
#include "linux/LibusbTransfer.h"

CLibusbTransfer::CLibusbTransfer() : m_IsInFlight(false), m_pCompletion(nullptr), m_pOwner(nullptr)
{
}

bool CLibusbTransfer::Allocate()
{
    m_pTransfer.Attach(libusb_alloc_transfer(0));
    return m_pTransfer != nullptr;
}

int CLibusbTransfer::SubmitInterrupt(libusb_device_handle* i_pHandle, unsigned char i_Endpoint,
                                     unsigned char* i_pBuffer, int i_Length,
                                     TCompletion i_pCompletion, void* i_pOwner)
{
    libusb_fill_interrupt_transfer(m_pTransfer, i_pHandle, i_Endpoint, i_pBuffer, i_Length, Callback,
                                   this, 0);
    return Submit(i_pCompletion, i_pOwner);
}

int CLibusbTransfer::SubmitControl(libusb_device_handle* i_pHandle, unsigned char* i_pSetup,
                                   TCompletion i_pCompletion, void* i_pOwner)
{
    libusb_fill_control_transfer(m_pTransfer, i_pHandle, i_pSetup, Callback, this, 0);
    return Submit(i_pCompletion, i_pOwner);
}

int CLibusbTransfer::Submit(TCompletion i_pCompletion, void* i_pOwner)
{
    m_pCompletion = i_pCompletion;
    m_pOwner = i_pOwner;
    const int Result = libusb_submit_transfer(m_pTransfer);
    // A refused submit gets no callback, so the flag must be false or its owner would wait for
    // nothing.
    m_IsInFlight = Result == LIBUSB_SUCCESS;
    return Result;
}

void CLibusbTransfer::Cancel()
{
    // The flag stays set here, until Callback() has run.
    if (m_IsInFlight)
        libusb_cancel_transfer(m_pTransfer);
}

libusb_transfer_status CLibusbTransfer::GetStatus() const
{
    return m_pTransfer->status;
}

int CLibusbTransfer::GetActualLength() const
{
    return m_pTransfer->actual_length;
}

void LIBUSB_CALL CLibusbTransfer::Callback(libusb_transfer* i_pTransfer)
{
    CLibusbTransfer* pThis = static_cast<CLibusbTransfer*>(i_pTransfer->user_data);
    // Cleared before the completion runs, which may submit again and set it; clearing it
    // afterwards would hide the new flight.
    pThis->m_IsInFlight = false;
    if (pThis->m_pCompletion != nullptr)
        pThis->m_pCompletion(pThis->m_pOwner, *pThis);
}
