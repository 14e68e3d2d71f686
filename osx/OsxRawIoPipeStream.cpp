// COsxRawIoPipe continuous read: one read of at most one packet is kept
// outstanding into a ring of whole packets in m_ReadBuffer (m_Ring). The
// write position moves by the bytes each completion delivers, the read
// position by whole packets.
#include <cstdint>

#include "osx/OsxIoPipeFailure.h"
#include "osx/OsxRawIoPipe.h"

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
    m_Ring.Reset(m_ReadBuffer.Get(), m_ReadBuffer.GetRingSize(m_Endpoints.m_InputReportSize),
                 m_Endpoints.m_InputReportSize);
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
    const UInt32 NumBytesToRead = static_cast<UInt32>(m_Ring.GetRoomInPacket());
    const IOReturn Result = ReadAsync(m_Ring.GetWritePosition(), NumBytesToRead, ContinuousReadCompletion);
    // A request that cannot be made ends the stream, as a failed read does.
    if (Result != kIOReturnSuccess)
        m_StreamEnd = GetIoPipeFailure(Result);
    return Result;
}

void COsxRawIoPipe::ContinuousReadCompletion(void* i_pReference, IOReturn i_Result, void* i_pData)
{
    COsxRawIoPipe* pThis = TakeCompletion(i_pReference, i_Result);
    if (pThis == nullptr)
        return;

    const UInt32 NumBytesAsked = static_cast<UInt32>(pThis->m_Ring.GetRoomInPacket());
    const UInt32 NumBytes = GetNumBytesRead(i_pData);
    const IOReturn Result = GetReadResult(i_Result);
    if (Result != kIOReturnSuccess || NumBytes > NumBytesAsked) {
        // The stream has ended; the packets in the ring can still be taken.
        pThis->m_StreamEnd = Result != kIOReturnSuccess ? GetIoPipeFailure(Result)
                                                        : IO_PIPE_FAILURE_IO_ERROR;
        CFRunLoopStop(CFRunLoopGetCurrent());
        return;
    }

    // Once every packet of the ring is unread, more is asked for when one is taken.
    if (!pThis->m_Ring.Advance(static_cast<std::int32_t>(NumBytes)))
        pThis->RetryContinuousRead();
}

bool COsxRawIoPipe::ContinuousRead(BYTE* o_pData)
{
    if (!m_IsContinuousRead)
        return Fail(IO_PIPE_FAILURE_CLOSED);
    if (!m_Ring.IsPacketReady())
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, g_ContinuousPollSeconds, false);
    if (!m_Ring.IsPacketReady())
        return Fail(m_StreamEnd != IO_PIPE_FAILURE_NONE ? m_StreamEnd : IO_PIPE_FAILURE_TIMEOUT);
    if (m_Ring.Take(o_pData))
        RetryContinuousRead();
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
