// COsxHidIoPipe continuous read: the device is scheduled on the starting
// thread's run loop while the stream wants input, and each input report goes
// into a ring of whole packets in m_ReadBuffer (m_Ring). The write position
// moves by the bytes of each report, the read position by whole packets.
#include <cstring>

#include "osx/OsxHidIoPipe.h"
#include "osx/OsxIoPipeFailure.h"

bool COsxHidIoPipe::StartContinuousRead()
{
    if (m_IsContinuousRead)
        return Fail(IO_PIPE_FAILURE_STREAM_RUNNING);
    if (!IsSetUp() || m_Endpoints.m_InputReportSize <= 0 || !m_ReadBuffer.ReserveRing(m_Endpoints.m_InputReportSize))
        return Fail(IO_PIPE_FAILURE_IO_ERROR);
    if (m_IsRemoved || !CatchUp()) {
        Unschedule();
        return Fail(IO_PIPE_FAILURE_DEVICE_GONE);
    }
    m_IsContinuousRead = true;
    m_StreamEnd = IO_PIPE_FAILURE_NONE;
    m_Ring.Reset(m_ReadBuffer.Get(), m_ReadBuffer.GetRingSize(m_Endpoints.m_InputReportSize),
                 m_Endpoints.m_InputReportSize);
    // What the device sent before the start comes first, as it would from a device on the USB route.
    TakeHeldReportsIntoRing();
    if (!IsStreamReading())
        Unschedule();
    return true;
}

bool COsxHidIoPipe::StopContinuousRead()
{
    if (!m_IsContinuousRead)
        return Fail(IO_PIPE_FAILURE_CLOSED);
    Unschedule();
    m_IsContinuousRead = false;
    m_StreamEnd = IO_PIPE_FAILURE_NONE;
    m_Ring.Clear();
    return true;
}

bool COsxHidIoPipe::ContinuousRead(BYTE* o_pData)
{
    if (!m_IsContinuousRead)
        return Fail(IO_PIPE_FAILURE_CLOSED);
    if (!m_Ring.IsPacketReady())
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, g_ContinuousPollSeconds, false);
    if (!m_Ring.IsPacketReady())
        return Fail(m_StreamEnd != IO_PIPE_FAILURE_NONE ? m_StreamEnd : IO_PIPE_FAILURE_TIMEOUT);
    if (m_Ring.Take(o_pData)) {
        // A packet taken makes room: first for what was held, then for the device.
        TakeHeldReportsIntoRing();
        if (IsStreamReading() && m_ScheduledRunLoop == nullptr)
            ScheduleOnCurrentRunLoop();
    }
    return true;
}

bool COsxHidIoPipe::TakeStreamReport(IOReturn i_Result, const unsigned char* i_pReport, CFIndex i_Length)
{
    if (!IsStreamReading()) {
        // More in one go than the ring has room for, or after the end: for later.
        m_HeldReports.Push(i_Result, i_pReport, i_Length);
        return true;
    }
    // A report never crosses the end of the packet it begins in.
    if (i_Result != kIOReturnSuccess || i_Length > m_Ring.GetRoomInPacket()) {
        EndStream(i_Result != kIOReturnSuccess ? GetIoPipeFailure(i_Result) : IO_PIPE_FAILURE_IO_ERROR);
        return false;
    }
    if (i_Length > 0)
        std::memcpy(m_Ring.GetWritePosition(), i_pReport, static_cast<std::size_t>(i_Length));
    // Once every packet of the ring is unread, the device waits until one is taken.
    if (m_Ring.Advance(static_cast<std::int32_t>(i_Length)))
        Unschedule();
    return true;
}

void COsxHidIoPipe::TakeHeldReportsIntoRing()
{
    while (!m_HeldReports.IsEmpty() && IsStreamReading()) {
        TakeStreamReport(m_HeldReports.GetFrontResult(), m_HeldReports.GetFrontBytes(),
                         m_HeldReports.GetFrontLength());
        m_HeldReports.Pop();
    }
}

void COsxHidIoPipe::EndStream(EIoPipeFailure i_Reason)
{
    m_StreamEnd = i_Reason;
    Unschedule();
}

bool COsxHidIoPipe::IsStreamReading() const
{
    return m_IsContinuousRead && m_StreamEnd == IO_PIPE_FAILURE_NONE && !m_Ring.IsFull();
}
