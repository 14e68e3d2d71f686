// COsxRawIoPipe continuous read: one read of at most one packet is kept
// outstanding into a ring of whole packets in m_ReadBuffer. The write
// position (m_pContinuousEmpty) moves by the bytes each completion delivers,
// the read position (m_pContinuousFull) by whole packets.
#include <chrono>
#include <cstdint>
#include <cstring>

#include "common/PipeLimits.h"
#include "osx/OsxIoPipeFailure.h"
#include "osx/OsxRawIoPipe.h"

namespace {

const CFTimeInterval g_ContinuousPollSeconds =
    std::chrono::duration<CFTimeInterval>(g_ContinuousPollWait).count();

}  // namespace

bool COsxRawIoPipe::StartContinuousRead()
{
    if (m_IsContinuousRead)
        return Fail(IO_PIPE_FAILURE_STREAM_RUNNING);
    if (!IsSetUp() || m_Endpoints.m_InputReportSize <= 0)
        return Fail(IO_PIPE_FAILURE_IO_ERROR);
    if (!IsReadBufferFree())
        return Fail(IO_PIPE_FAILURE_BUSY);
    if (!m_ReadBuffer.ReserveRing(m_Endpoints.m_InputReportSize) || !AcquireReadTicket())
        return Fail(IO_PIPE_FAILURE_IO_ERROR);

    m_IsContinuousRead = true;
    m_StreamEnd = IO_PIPE_FAILURE_NONE;
    m_pContinuousEmpty = m_ReadBuffer.Get();
    m_pContinuousFull = m_ReadBuffer.Get();
    m_IsContinuousRingFull = false;
    AddSourceToCurrentRunLoop();
    const IOReturn Result = RetryContinuousRead();
    if (Result == kIOReturnSuccess)
        return true;
    m_IsContinuousRead = false;
    ClearAsyncReadVariables();
    return Fail(Result);
}

IOReturn COsxRawIoPipe::RetryContinuousRead()
{
    // Each request ends at the end of the packet the write position is in. So
    // a completion short of a packet is continued rather than shifting every
    // later packet, and no request passes the end of the ring or a read
    // position ahead, both of which lie on packet boundaries.
    const UInt32 NumBytesToRead =
        static_cast<UInt32>(m_Endpoints.m_InputReportSize - GetContinuousPacketOffset());
    const IOReturn Result = ReadAsync(m_pContinuousEmpty, NumBytesToRead, ContinuousReadCompletion);
    // A request that cannot be made ends the stream, as a failed read does.
    if (Result != kIOReturnSuccess)
        m_StreamEnd = GetIoPipeFailure(Result);
    return Result;
}

void COsxRawIoPipe::ContinuousReadCompletion(void* i_pReference, IOReturn i_Result, void* i_pData)
{
    COsxRawIoPipe* pThis = TakeCompletion(i_pReference);
    if (pThis == nullptr)
        return;

    const UInt32 NumBytesAsked =
        static_cast<UInt32>(pThis->m_Endpoints.m_InputReportSize -
                            pThis->GetContinuousPacketOffset());
    const UInt32 NumBytes = GetNumBytesRead(i_pData);
    const IOReturn Result = GetReadResult(i_Result);
    if (Result != kIOReturnSuccess || NumBytes > NumBytesAsked) {
        // The stream has ended; the packets in the ring can still be taken.
        pThis->m_StreamEnd = Result != kIOReturnSuccess ? GetIoPipeFailure(Result)
                                                        : IO_PIPE_FAILURE_IO_ERROR;
        CFRunLoopStop(CFRunLoopGetCurrent());
        return;
    }

    pThis->m_pContinuousEmpty += NumBytes;
    if (pThis->m_pContinuousEmpty == pThis->GetContinuousEnd())
        pThis->m_pContinuousEmpty = pThis->m_ReadBuffer.Get();
    if (NumBytes > 0 && pThis->m_pContinuousEmpty == pThis->m_pContinuousFull) {
        // Every packet of the ring is unread: ask for more once one is taken.
        pThis->m_IsContinuousRingFull = true;
        return;
    }
    pThis->RetryContinuousRead();
}

bool COsxRawIoPipe::ContinuousRead(BYTE* o_pData)
{
    if (!m_IsContinuousRead)
        return Fail(IO_PIPE_FAILURE_CLOSED);
    if (!IsContinuousPacketReady())
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, g_ContinuousPollSeconds, false);
    if (!IsContinuousPacketReady())
        return Fail(m_StreamEnd != IO_PIPE_FAILURE_NONE ? m_StreamEnd : IO_PIPE_FAILURE_TIMEOUT);

    std::memcpy(o_pData, m_pContinuousFull,
                static_cast<std::size_t>(m_Endpoints.m_InputReportSize));
    m_pContinuousFull += m_Endpoints.m_InputReportSize;
    if (m_pContinuousFull == GetContinuousEnd())
        m_pContinuousFull = m_ReadBuffer.Get();
    if (m_IsContinuousRingFull) {
        m_IsContinuousRingFull = false;
        RetryContinuousRead();
    }
    return true;
}

bool COsxRawIoPipe::StopContinuousRead()
{
    if (!m_IsContinuousRead)
        return Fail(IO_PIPE_FAILURE_CLOSED);
    TerminateAsyncRead();
    ClearAsyncReadVariables();
    m_IsContinuousRead = false;
    return true;
}

BYTE* COsxRawIoPipe::GetContinuousEnd() const
{
    return m_ReadBuffer.Get() + m_ReadBuffer.GetRingSize(m_Endpoints.m_InputReportSize);
}

std::int32_t COsxRawIoPipe::GetContinuousPacketOffset() const
{
    return static_cast<std::int32_t>((m_pContinuousEmpty - m_ReadBuffer.Get()) %
                                     m_Endpoints.m_InputReportSize);
}

bool COsxRawIoPipe::IsContinuousPacketReady() const
{
    // Only a packet whose every byte has arrived is handed out.
    const BYTE* pPacketBeingFilled = m_pContinuousEmpty - GetContinuousPacketOffset();
    return m_IsContinuousRingFull || m_pContinuousFull != pPacketBeingFilled;
}
