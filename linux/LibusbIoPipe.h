// CLibusbIoPipe: the pipe of interface 0 of a supported device on Linux,
// over libusb. Input reports come from the interface's interrupt IN
// endpoint; output reports go out over its interrupt OUT endpoint or,
// without one, as HID SET_REPORT requests on the default control pipe.
//
// Every wait handles the session's events on the calling thread until its
// own condition or its time limit. The writes of a transaction share its
// deadline (a write-only transaction's is that of 0 packets). A transfer
// still in flight when a transaction ends, a stream stops or the pipe goes
// is cancelled and its callback waited for, which libusb always brings: no
// call returns while one of its transfers is in flight, except for the
// stream's, which the stop (or the destructor) cancels and waits for.
//
// Why a call failed is libusb's result as linux/LibusbIoPipeFailure.h maps
// it, or the wait's own limit (TIMEOUT). The device's identifiers and port
// path need no open device; its strings are read once it is open, so a
// device the user may not open is listed without them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/BackEndIoPipe.h"
#include "common/PipeEndpoints.h"
#include "common/PipeReadBuffer.h"
#include "linux/LibusbClaimedInterface.h"
#include "linux/LibusbHolders.h"
#include "linux/LibusbSession.h"
#include "linux/LibusbTransfer.h"
#include "utils/pointer/AutoArrayPtr.h"
#include "utils/pointer/SimpleRefPtr.h"

class CLibusbIoPipe : public ABackEndIoPipe {
public:
    enum ESetUpResult { SETUP_DONE, SETUP_ACCESS_DENIED, SETUP_FAILED };

    explicit CLibusbIoPipe(const NVexmoorPointer::CSimpleRefPtr<CLibusbSession>& i_rSession);
    // Ends a stream still on, then gives the interface back to its kernel
    // driver and closes the device.
    ~CLibusbIoPipe() override;

    CLibusbIoPipe(const CLibusbIoPipe&) = delete;
    CLibusbIoPipe& operator=(const CLibusbIoPipe&) = delete;

    int GetOutputReportSize() const override;
    int GetInputReportSize() const override;
    bool WriteReadMultiplePackets(const std::vector<unsigned char*>& i_rWrite,
                                  const std::vector<unsigned char*>& i_rRead,
                                  std::int32_t* o_pNumReadPackets,
                                  std::int32_t i_TimeoutOverride) override;
    bool StartContinuousRead() override;
    bool StopContinuousRead() override;
    bool ContinuousRead(BYTE* o_pData) override;

    // Takes the sizes from interface 0 of the active configuration, which
    // must be configuration 1, opens the device, reads its strings and
    // claims the interface, detaching its kernel driver for as long as the
    // pipe holds it. On anything but SETUP_DONE everything acquired has been
    // given back.
    ESetUpResult Initialise(libusb_device* i_pDevice);

    // The device this pipe was set up on; null before a successful Initialise.
    libusb_device* GetDevice() const;
    // A call or a transfer has found the device gone.
    bool IsDeviceGone() const;

private:
    // What became of the read of a write-read transaction.
    enum EReadState { READ_WAITING, READ_COMPLETE, READ_FAILED };

    // IN transfers the stream keeps in flight, so that input goes on
    // arriving between the caller's polls.
    static const int g_NumStreamTransfers = 16;

    bool PopulatePropertiesFromDescriptors(libusb_device* i_pDevice);
    void ResetPipeProperties();
    bool IsSetUp() const;
    // Note what libusb answered: a device gone, and why a call failed.
    void NoteResult(int i_Result);
    void NoteStatus(libusb_transfer_status i_Status);
    void CancelAndWait(CLibusbTransfer& io_rTransfer);

    bool PrepareForRead(std::size_t i_NumPackets);
    bool WritePackets(const std::vector<unsigned char*>& i_rPackets,
                      CLibusbSession::CClock::time_point i_Deadline);
    bool FinishRead(const std::vector<unsigned char*>& i_rPackets,
                    CLibusbSession::CClock::time_point i_Deadline);
    static void ReadCompletion(void* i_pOwner, CLibusbTransfer& io_rTransfer);

    // Where the next stream transfer lands; false while the ring is full.
    bool FindLandingOffset(std::int64_t* o_pOffset) const;
    int SubmitStreamTransfer(std::size_t i_Transfer, std::int64_t i_Offset);
    void FillStream();
    void TakeStreamCompletions();
    void AppendToStream(std::int64_t i_Offset, std::int32_t i_NumBytes);
    void EndStream();
    bool IsStreamPacketReady() const;
    static void StreamCompletion(void* i_pOwner, CLibusbTransfer& io_rTransfer);

    NVexmoorPointer::CSimpleRefPtr<CLibusbSession> m_Session;
    NVexmoorPointer::CHolder<CLibusbDeviceHandleTraits> m_pDeviceHandle;
    // Released before the handle closes.
    CLibusbClaimedInterface m_ClaimedInterface;
    // Addressed by endpoint address; the default control pipe's is 0.
    CPipeEndpoints m_Endpoints;
    bool m_IsDeviceGone;

    // A transaction's input lands here and is copied out at the end; the
    // stream's ring. It only grows, and never while a transfer uses it.
    CPipeReadBuffer m_ReadBuffer;
    // A SET_REPORT request: its setup packet and one output report.
    NVexmoorPointer::CAutoArrayPtr<unsigned char> m_ControlBuffer;
    CLibusbTransfer m_ReadTransfer;
    CLibusbTransfer m_WriteTransfer;
    EReadState m_ReadState;
    std::int32_t m_ReadBytesExpected;
    std::int32_t m_ReadBytesFound;
    // The transaction gave its read up: the callback only ends the wait for it.
    bool m_IsGivingUpRead;

    // The stream is a sequence of bytes, at offsets that only grow; the ring
    // (m_ReadBuffer's whole packets) holds those from m_TakeOffset on. The
    // bytes up to m_FilledOffset have arrived, in order; m_TakeOffset is the
    // start of the next packet to hand out. Each transfer lands one packet's
    // room further on; bytes of a transfer that ended short, or that landed
    // past a gap, are moved down to m_FilledOffset, so the stream has no holes.
    bool m_IsContinuousRead;
    // No more input is asked for: an error or a failed request ended the
    // stream, or it is being stopped.
    bool m_IsStreamEnded;
    // Why the stream ended on its own; NONE while it reads.
    EIoPipeFailure m_StreamEnd;
    std::int64_t m_NumRingBytes;
    std::int64_t m_TakeOffset;
    std::int64_t m_FilledOffset;
    std::int64_t m_NextLandingOffset;
    std::array<CLibusbTransfer, g_NumStreamTransfers> m_StreamTransfers;
    std::array<std::int64_t, g_NumStreamTransfers> m_LandingOffsets;
    // The transfers submitted and not taken in yet, oldest first: they are
    // taken in in that order, whatever order their callbacks come in.
    std::array<std::size_t, g_NumStreamTransfers> m_StreamOrder;
    std::size_t m_FirstInStreamOrder;
    std::size_t m_NumInStreamOrder;
    std::array<bool, g_NumStreamTransfers> m_IsInStreamOrder;
};
