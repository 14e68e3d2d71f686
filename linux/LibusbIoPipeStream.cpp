// CLibusbIoPipe continuous read: a ring of whole packets in m_ReadBuffer,
// with several one-packet IN transfers in flight, each into a slot of its
// own, resubmitted from their callbacks. Slots are filled in ring order and
// handed out in ring order; a slot is asked for again only once its packet
// has been taken, so nothing is ever overwritten, and a full ring stops
// asking until a packet is taken.
#include <cstring>

#include "linux/LibusbIoPipe.h"

namespace {

const std::int32_t g_ContinuousRingPackets = 1000;
const auto g_ContinuousPollWait = std::chrono::milliseconds(10);

}  // namespace

bool CLibusbIoPipe::StartContinuousRead()
{
    if (m_IsContinuousRead || !IsSetUp() || m_InputReportSize <= 0)
        return false;
    const std::int32_t NumBytes = m_InputReportSize * g_ContinuousRingPackets;
    if (m_ReadBuffer.GetSize() < NumBytes)
        m_ReadBuffer.SetSize(NumBytes);
    if (m_ReadBuffer.GetSize() < NumBytes)
        return false;
    // A larger buffer, from an earlier transaction, is a larger ring.
    m_NumRingPackets = m_ReadBuffer.GetSize() / m_InputReportSize;
    if (m_SlotStates.GetSize() < m_NumRingPackets)
        m_SlotStates.SetSize(m_NumRingPackets);
    if (m_SlotStates.GetSize() < m_NumRingPackets)
        return false;
    std::memset(m_SlotStates.Get(), SLOT_FREE, static_cast<std::size_t>(m_NumRingPackets));
    m_NextSlotToTake = 0;
    m_NextSlotToFill = 0;
    m_IsStreamEnded = false;

    const int Result = SubmitStreamTransfer(0);
    NoteResult(Result);
    if (Result != LIBUSB_SUCCESS)
        return false;
    m_IsContinuousRead = true;
    FillStream();
    return true;
}

int CLibusbIoPipe::SubmitStreamTransfer(int i_Transfer)
{
    const std::int32_t Slot = m_NextSlotToFill;
    const int Result = m_StreamTransfers[static_cast<std::size_t>(i_Transfer)].SubmitInterrupt(
        m_pDeviceHandle, m_InEndpoint, m_ReadBuffer.Get() + Slot * m_InputReportSize,
        m_InputReportSize, StreamCompletion, this);
    if (Result == LIBUSB_SUCCESS) {
        m_StreamTransferSlots[static_cast<std::size_t>(i_Transfer)] = Slot;
        m_SlotStates.Get()[Slot] = SLOT_IN_FLIGHT;
        m_NextSlotToFill = (Slot + 1) % m_NumRingPackets;
    }
    return Result;
}

void CLibusbIoPipe::FillStream()
{
    for (int Transfer = 0; Transfer < g_NumStreamTransfers; ++Transfer) {
        if (m_IsStreamEnded || m_SlotStates.Get()[m_NextSlotToFill] != SLOT_FREE)
            return;
        if (m_StreamTransfers[static_cast<std::size_t>(Transfer)].IsInFlight())
            continue;
        const int Result = SubmitStreamTransfer(Transfer);
        NoteResult(Result);
        if (Result != LIBUSB_SUCCESS) {
            // A request that fails ends the stream, as an error does.
            EndStream();
            return;
        }
    }
}

void CLibusbIoPipe::EndStream()
{
    m_IsStreamEnded = true;
    for (CLibusbTransfer& rTransfer : m_StreamTransfers)
        rTransfer.Cancel();
}

void CLibusbIoPipe::StreamCompletion(void* i_pOwner, CLibusbTransfer& io_rTransfer)
{
    CLibusbIoPipe* pThis = static_cast<CLibusbIoPipe*>(i_pOwner);
    const std::size_t Transfer = static_cast<std::size_t>(&io_rTransfer - &pThis->m_StreamTransfers[0]);
    unsigned char* pState = pThis->m_SlotStates.Get() + pThis->m_StreamTransferSlots[Transfer];
    const libusb_transfer_status Status = io_rTransfer.GetStatus();
    pThis->NoteStatus(Status);
    // After the end, nothing more is handed out: not even the data of a
    // transfer that completed as it was being cancelled.
    if (pThis->m_IsStreamEnded) {
        *pState = SLOT_SKIPPED;
        return;
    }
    if (Status != LIBUSB_TRANSFER_COMPLETED) {
        *pState = SLOT_SKIPPED;
        pThis->EndStream();
        return;
    }
    const int NumBytes = io_rTransfer.GetActualLength();
    if (NumBytes == 0) {
        // A zero-length report carries no packet.
        *pState = SLOT_SKIPPED;
    } else {
        // A short report still is one report: the rest of its packet is zero.
        unsigned char* pPacket =
            pThis->m_ReadBuffer.Get() + pThis->m_StreamTransferSlots[Transfer] * pThis->m_InputReportSize;
        std::memset(pPacket + NumBytes, 0, static_cast<std::size_t>(pThis->m_InputReportSize - NumBytes));
        *pState = SLOT_FILLED;
    }
    pThis->FillStream();
}

bool CLibusbIoPipe::IsStreamPacketReady()
{
    // Slots whose transfer brought no packet are passed over.
    unsigned char* pStates = m_SlotStates.Get();
    while (pStates[m_NextSlotToTake] == SLOT_SKIPPED) {
        pStates[m_NextSlotToTake] = SLOT_FREE;
        m_NextSlotToTake = (m_NextSlotToTake + 1) % m_NumRingPackets;
    }
    return pStates[m_NextSlotToTake] == SLOT_FILLED;
}

bool CLibusbIoPipe::ContinuousRead(BYTE* o_pData)
{
    if (!m_IsContinuousRead)
        return false;
    if (!IsStreamPacketReady()) {
        // As on Mac OS X, input that arrives meanwhile does not end the wait;
        // the stream's end does.
        const bool WasEnded = m_IsStreamEnded;
        m_Session->HandleEventsUntil([&] { return !WasEnded && m_IsStreamEnded; },
                                     CLibusbSession::CClock::now() + g_ContinuousPollWait);
        if (!IsStreamPacketReady())
            return false;
    }
    std::memcpy(o_pData, m_ReadBuffer.Get() + m_NextSlotToTake * m_InputReportSize,
                static_cast<std::size_t>(m_InputReportSize));
    m_SlotStates.Get()[m_NextSlotToTake] = SLOT_FREE;
    m_NextSlotToTake = (m_NextSlotToTake + 1) % m_NumRingPackets;
    // A full ring asks for input again now that a slot is free.
    FillStream();
    return true;
}

bool CLibusbIoPipe::StopContinuousRead()
{
    if (!m_IsContinuousRead)
        return false;
    EndStream();
    m_Session->HandleEventsUntil([&] {
        for (const CLibusbTransfer& rTransfer : m_StreamTransfers) {
            if (rTransfer.IsInFlight())
                return false;
        }
        return true;
    });
    m_IsContinuousRead = false;
    return true;
}
