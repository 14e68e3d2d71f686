// COsxHidIoPipe continuous read: the device is scheduled on the starting
// thread's run loop while the stream wants input, and each input report goes
// into a ring of whole packets in m_ReadBuffer. The write position moves by
// the bytes of each report, the read position by whole packets.
#include <chrono>
#include <cstring>

#include "common/PipeLimits.h"
#include "osx/OsxHidIoPipe.h"
#include "osx/OsxIoPipeFailure.h"

namespace {

const CFTimeInterval g_ContinuousPollSeconds =
    std::chrono::duration<CFTimeInterval>(g_ContinuousPollWait).count();

}  // namespace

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
    m_pContinuousEmpty = m_ReadBuffer.Get();
    m_pContinuousFull = m_ReadBuffer.Get();
    m_IsContinuousRingFull = false;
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
    m_pContinuousEmpty = nullptr;
    m_pContinuousFull = nullptr;
    m_IsContinuousRingFull = false;
    return true;
}

bool COsxHidIoPipe::ContinuousRead(BYTE* o_pData)
{
    if (!m_IsContinuousRead)
        return Fail(IO_PIPE_FAILURE_CLOSED);
    if (!IsContinuousPacketReady())
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, g_ContinuousPollSeconds, false);
    if (!IsContinuousPacketReady())
        return Fail(m_StreamEnd != IO_PIPE_FAILURE_NONE ? m_StreamEnd : IO_PIPE_FAILURE_TIMEOUT);

    std::memcpy(o_pData, m_pContinuousFull, static_cast<std::size_t>(m_Endpoints.m_InputReportSize));
    m_pContinuousFull += m_Endpoints.m_InputReportSize;
    if (m_pContinuousFull == GetContinuousEnd())
        m_pContinuousFull = m_ReadBuffer.Get();
    if (m_IsContinuousRingFull) {
        // A packet taken makes room: first for what was held, then for the device.
        m_IsContinuousRingFull = false;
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
    // A report never crosses the end of the packet it begins in, so packets
    // stay aligned and the ring's end and the read position are never passed.
    if (i_Result != kIOReturnSuccess || i_Length > m_Endpoints.m_InputReportSize - GetContinuousPacketOffset()) {
        EndStream(i_Result != kIOReturnSuccess ? GetIoPipeFailure(i_Result) : IO_PIPE_FAILURE_IO_ERROR);
        return false;
    }
    if (i_Length > 0)
        std::memcpy(m_pContinuousEmpty, i_pReport, static_cast<std::size_t>(i_Length));
    m_pContinuousEmpty += i_Length;
    if (m_pContinuousEmpty == GetContinuousEnd())
        m_pContinuousEmpty = m_ReadBuffer.Get();
    if (i_Length > 0 && m_pContinuousEmpty == m_pContinuousFull) {
        // Every packet of the ring is unread: the device waits until one is taken.
        m_IsContinuousRingFull = true;
        Unschedule();
    }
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
    return m_IsContinuousRead && m_StreamEnd == IO_PIPE_FAILURE_NONE && !m_IsContinuousRingFull;
}

BYTE* COsxHidIoPipe::GetContinuousEnd() const
{
    return m_ReadBuffer.Get() + m_ReadBuffer.GetRingSize(m_Endpoints.m_InputReportSize);
}

std::int32_t COsxHidIoPipe::GetContinuousPacketOffset() const
{
    return static_cast<std::int32_t>((m_pContinuousEmpty - m_ReadBuffer.Get()) % m_Endpoints.m_InputReportSize);
}

bool COsxHidIoPipe::IsContinuousPacketReady() const
{
    // Only a packet whose every byte has arrived is handed out.
    const BYTE* pPacketBeingFilled = m_pContinuousEmpty - GetContinuousPacketOffset();
    return m_IsContinuousRingFull || m_pContinuousFull != pPacketBeingFilled;
}
