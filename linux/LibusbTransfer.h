// CLibusbTransfer: one libusb transfer a pipe submits again and again, and
// what its last callback reported.
//
// A submitted transfer and its buffer belong to libusb until the callback
// has run: its owner submits it again, frees its buffer or lets it go only
// once IsInFlight() is false. A cancel only asks; the callback still comes
// (cancelled, completed when the data won the race, or no device).
#pragma once

#include "linux/LibusbHolders.h"

class CLibusbTransfer {
public:
    // Runs inside libusb's event handling when the transfer has ended.
    typedef void (*TCompletion)(void* i_pOwner, CLibusbTransfer& io_rTransfer);

    CLibusbTransfer();

    CLibusbTransfer(const CLibusbTransfer&) = delete;
    CLibusbTransfer& operator=(const CLibusbTransfer&) = delete;

    bool Allocate();

    // Each answers libusb's result: LIBUSB_SUCCESS when the transfer is in
    // flight. No time limit of libusb's own: the owner's wait has one.
    int SubmitInterrupt(libusb_device_handle* i_pHandle, unsigned char i_Endpoint,
                        unsigned char* i_pBuffer, int i_Length, TCompletion i_pCompletion,
                        void* i_pOwner);
    // i_pSetup holds the setup packet, followed by the data stage.
    int SubmitControl(libusb_device_handle* i_pHandle, unsigned char* i_pSetup,
                      TCompletion i_pCompletion, void* i_pOwner);
    void Cancel();

    bool IsInFlight() const { return m_IsInFlight; }
    libusb_transfer_status GetStatus() const;
    int GetActualLength() const;

private:
    int Submit(TCompletion i_pCompletion, void* i_pOwner);
    static void LIBUSB_CALL Callback(libusb_transfer* i_pTransfer);

    NVexmoorPointer::CHolder<CLibusbTransferTraits> m_pTransfer;
    bool m_IsInFlight;
    TCompletion m_pCompletion;
    void* m_pOwner;
};
