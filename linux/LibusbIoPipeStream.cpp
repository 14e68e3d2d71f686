// CLibusbIoPipe continuous read: several one-packet IN transfers in flight,
// resubmitted from their callbacks, their bytes gathered in arrival order
// into a ring of whole packets in m_ReadBuffer. No transfer lands on bytes
// not handed out yet, so nothing is ever overwritten: a full ring asks for
// no input until a packet is taken.
#include <algorithm>
#include <cstring>

#include "common/PipeLimits.h"
#include "linux/LibusbIoPipe.h"
#include "linux/LibusbIoPipeFailure.h"

bool CLibusbIoPipe::StartContinuousRead()
{
    if (m_IsContinuousRead)
        return Fail(IO_PIPE_FAILURE_STREAM_RUNNING);
    if (!IsSetUp() || m_Endpoints.m_InputReportSize <= 0 ||
        !m_ReadBuffer.ReserveRing(m_Endpoints.m_InputReportSize))
        return Fail(IO_PIPE_FAILURE_IO_ERROR);
    m_NumRingBytes = m_ReadBuffer.GetRingSize(m_Endpoints.m_InputReportSize);
    m_TakeOffset = 0;
    m_FilledOffset = 0;
    m_NextLandingOffset = 0;
    m_NumInStreamOrder = 0;
    m_IsInStreamOrder.fill(false);
    m_IsStreamEnded = false;
    m_StreamEnd = IO_PIPE_FAILURE_NONE;

    std::int64_t Offset = 0;
    FindLandingOffset(&Offset);
    const int Result = SubmitStreamTransfer(0, Offset);
    NoteResult(Result);
    if (Result != LIBUSB_SUCCESS)
        return false;
    m_IsContinuousRead = true;
    FillStream();
    return true;
}

bool CLibusbIoPipe::FindLandingOffset(std::int64_t* o_pOffset) const
{
    // Right after the last transfer in flight, or where the stream goes on
    // when none is; never across the ring's end.
    std::int64_t Offset = m_NumInStreamOrder > 0 ? m_NextLandingOffset : m_FilledOffset;
    if (Offset % m_NumRingBytes + m_Endpoints.m_InputReportSize > m_NumRingBytes)
        Offset = (Offset / m_NumRingBytes + 1) * m_NumRingBytes;
    // Within one ring of the next packet to hand out.
    if (Offset + m_Endpoints.m_InputReportSize > m_TakeOffset + m_NumRingBytes)
        return false;
    *o_pOffset = Offset;
    return true;
}

int CLibusbIoPipe::SubmitStreamTransfer(std::size_t i_Transfer, std::int64_t i_Offset)
{
    const int Result = m_StreamTransfers[i_Transfer].SubmitInterrupt(
        m_pDeviceHandle, m_Endpoints.m_InAddress, m_ReadBuffer.Get() + i_Offset % m_NumRingBytes,
        m_Endpoints.m_InputReportSize, StreamCompletion, this);
    if (Result == LIBUSB_SUCCESS) {
        m_LandingOffsets[i_Transfer] = i_Offset;
        m_NextLandingOffset = i_Offset + m_Endpoints.m_InputReportSize;
        m_StreamOrder[(m_FirstInStreamOrder + m_NumInStreamOrder) % g_NumStreamTransfers] = i_Transfer;
        ++m_NumInStreamOrder;
        m_IsInStreamOrder[i_Transfer] = true;
    }
    return Result;
}

void CLibusbIoPipe::FillStream()
{
    for (std::size_t Transfer = 0; Transfer < g_NumStreamTransfers && !m_IsStreamEnded; ++Transfer) {
        if (m_IsInStreamOrder[Transfer])
            continue;
        std::int64_t Offset = 0;
        if (!FindLandingOffset(&Offset))
            return;
        const int Result = SubmitStreamTransfer(Transfer, Offset);
        NoteResult(Result);
        if (Result != LIBUSB_SUCCESS) {
            // A request that fails ends the stream, as an error does.
            m_StreamEnd = GetIoPipeFailure(Result);
            EndStream();
            return;
        }
    }
}

void CLibusbIoPipe::StreamCompletion(void* i_pOwner, CLibusbTransfer&)
{
    CLibusbIoPipe* pThis = static_cast<CLibusbIoPipe*>(i_pOwner);
    pThis->TakeStreamCompletions();
    pThis->FillStream();
}

void CLibusbIoPipe::TakeStreamCompletions()
{
    while (m_NumInStreamOrder > 0) {
        const std::size_t Transfer = m_StreamOrder[m_FirstInStreamOrder];
        const CLibusbTransfer& rTransfer = m_StreamTransfers[Transfer];
        if (rTransfer.IsInFlight())
            return;
        m_FirstInStreamOrder = (m_FirstInStreamOrder + 1) % g_NumStreamTransfers;
        --m_NumInStreamOrder;
        m_IsInStreamOrder[Transfer] = false;
        // After the end nothing more comes in: not even the bytes of a
        // transfer that completed as it was being cancelled.
        if (m_IsStreamEnded)
            continue;
        NoteStatus(rTransfer.GetStatus());
        if (rTransfer.GetStatus() != LIBUSB_TRANSFER_COMPLETED) {
            m_StreamEnd = GetIoPipeFailure(rTransfer.GetStatus());
            EndStream();
            continue;
        }
        AppendToStream(m_LandingOffsets[Transfer], rTransfer.GetActualLength());
    }
}

void CLibusbIoPipe::AppendToStream(std::int64_t i_Offset, std::int32_t i_NumBytes)
{
    // The bytes landed at or after the end of the stream, and every byte in
    // between is free: move them down when they are not there already.
    if (i_Offset != m_FilledOffset) {
        unsigned char* pRing = m_ReadBuffer.Get();
        const std::int64_t Source = i_Offset % m_NumRingBytes;
        const std::int64_t Target = m_FilledOffset % m_NumRingBytes;
        const std::int64_t BeforeEnd = std::min<std::int64_t>(i_NumBytes, m_NumRingBytes - Target);
        std::memmove(pRing + Target, pRing + Source, static_cast<std::size_t>(BeforeEnd));
        std::memmove(pRing, pRing + Source + BeforeEnd, static_cast<std::size_t>(i_NumBytes - BeforeEnd));
    }
    m_FilledOffset += i_NumBytes;
}

void CLibusbIoPipe::EndStream()
{
    m_IsStreamEnded = true;
    for (CLibusbTransfer& rTransfer : m_StreamTransfers)
        rTransfer.Cancel();
}

bool CLibusbIoPipe::IsStreamPacketReady() const
{
    // Only a packet whose every byte has arrived is handed out.
    return m_FilledOffset - m_TakeOffset >= m_Endpoints.m_InputReportSize;
}

bool CLibusbIoPipe::ContinuousRead(BYTE* o_pData)
{
    if (!m_IsContinuousRead)
        return Fail(IO_PIPE_FAILURE_CLOSED);
    if (!IsStreamPacketReady()) {
        // Input that arrives meanwhile does not end the wait; the stream's
        // end does.
        const bool WasEnded = m_IsStreamEnded;
        m_Session->HandleEventsUntil([&] { return !WasEnded && m_IsStreamEnded; },
                                     CLibusbSession::CClock::now() + g_ContinuousPollWait);
        if (!IsStreamPacketReady())
            return Fail(m_IsStreamEnded ? m_StreamEnd : IO_PIPE_FAILURE_TIMEOUT);
    }
    std::memcpy(o_pData, m_ReadBuffer.Get() + m_TakeOffset % m_NumRingBytes,
                static_cast<std::size_t>(m_Endpoints.m_InputReportSize));
    m_TakeOffset += m_Endpoints.m_InputReportSize;
    // A full ring asks for input again now that a packet is free.
    FillStream();
    return true;
}

bool CLibusbIoPipe::StopContinuousRead()
{
    if (!m_IsContinuousRead)
        return Fail(IO_PIPE_FAILURE_CLOSED);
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
