// COsxHidIoPipe write-read transaction: the read is armed (the device
// scheduled on the calling thread's run loop) before the first report is
// written; the input reports gather in the pipe's own buffer and are copied
// out once all of them are in. The reports held from before count first.
#include <cstring>

#include "osx/OsxHidIoPipe.h"
#include "osx/OsxIoPipeFailure.h"

bool COsxHidIoPipe::WriteReadMultiplePackets(const std::vector<unsigned char*>& i_rWrite,
                                             const std::vector<unsigned char*>& i_rRead,
                                             std::int32_t* o_pNumReadPackets,
                                             std::int32_t i_TimeoutOverride)
{
    *o_pNumReadPackets = 0;
    if (!IsSetUp())
        return i_rWrite.empty() && i_rRead.empty();
    if (i_rRead.empty())
        return WriteReports(i_rWrite);
    // The stream owns the input while it is on.
    if (m_IsContinuousRead)
        return Fail(IO_PIPE_FAILURE_STREAM_RUNNING);
    std::int32_t NumBytes = 0;
    if (!CPipeReadBuffer::CountBytes(i_rRead.size(), m_Endpoints.m_InputReportSize, &NumBytes))
        return Fail(IO_PIPE_FAILURE_INVALID_ARGUMENT);
    if (m_IsRemoved)
        return Fail(IO_PIPE_FAILURE_DEVICE_GONE);
    if (!m_ReadBuffer.Reserve(NumBytes))
        return Fail(IO_PIPE_FAILURE_IO_ERROR);

    // The limit counts from here, the writes within it.
    const std::int32_t TimeoutMilliseconds = i_TimeoutOverride != 0
                                                 ? i_TimeoutOverride
                                                 : GetReadPacketTimeout(static_cast<std::int32_t>(i_rRead.size()));
    const CFAbsoluteTime Deadline = CFAbsoluteTimeGetCurrent() + TimeoutMilliseconds / 1000.0;
    if (!CatchUp()) {
        Unschedule();
        return Fail(IO_PIPE_FAILURE_DEVICE_GONE);
    }
    m_IsReading = true;
    m_ReadResult = kIOReturnSuccess;
    m_ReadBytesFound = 0;
    m_ReadBytesExpected = NumBytes;
    TakeHeldReports();
    if (IsReadComplete())
        Unschedule();
    if (!WriteReports(i_rWrite)) {
        FinishRead();
        return false;
    }
    if (!IsReadComplete()) {
        const CFTimeInterval TimeLeft = Deadline - CFAbsoluteTimeGetCurrent();
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, TimeLeft > 0 ? TimeLeft : 0, false);
    }
    const bool ReturnValue = IsReadComplete() && m_ReadResult == kIOReturnSuccess;
    const IOReturn ReadResult = m_ReadResult;
    FinishRead();
    if (!ReturnValue)
        return ReadResult == kIOReturnSuccess ? Fail(IO_PIPE_FAILURE_TIMEOUT) : Fail(ReadResult);
    m_ReadBuffer.CopyReportsTo(i_rRead, m_Endpoints.m_InputReportSize);
    *o_pNumReadPackets = static_cast<std::int32_t>(i_rRead.size());
    return true;
}

bool COsxHidIoPipe::WriteReports(const std::vector<unsigned char*>& i_rPackets)
{
    for (unsigned char* pPacket : i_rPackets) {
        const IOReturn Result = IOHIDDeviceSetReport(m_Device, kIOHIDReportTypeOutput, 0, pPacket,
                                                     m_Endpoints.m_OutputReportSize);
        NoteResult(Result);
        if (Result != kIOReturnSuccess)
            return Fail(Result);
        // The driver's queue for the device is bounded: the replies that came
        // during the write are taken in now, before the next one.
        if (m_IsReading && !IsReadComplete())
            CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
    }
    return true;
}

bool COsxHidIoPipe::IsReadComplete() const
{
    return m_ReadResult != kIOReturnSuccess || m_ReadBytesFound == m_ReadBytesExpected;
}

bool COsxHidIoPipe::TakeReport(IOReturn i_Result, const unsigned char* i_pReport, CFIndex i_Length)
{
    const std::int32_t NumBytesLeft = m_ReadBytesExpected - m_ReadBytesFound;
    if (i_Result == kIOReturnSuccess && i_Length > NumBytesLeft)
        i_Result = kIOReturnOverrun;
    if (i_Result != kIOReturnSuccess) {
        m_ReadResult = i_Result;
        return false;
    }
    if (i_Length > 0)
        std::memcpy(m_ReadBuffer.Get() + m_ReadBytesFound, i_pReport, static_cast<std::size_t>(i_Length));
    m_ReadBytesFound += static_cast<std::int32_t>(i_Length);
    return !IsReadComplete();
}

void COsxHidIoPipe::TakeHeldReports()
{
    while (!m_HeldReports.IsEmpty() && !IsReadComplete()) {
        TakeReport(m_HeldReports.GetFrontResult(), m_HeldReports.GetFrontBytes(), m_HeldReports.GetFrontLength());
        m_HeldReports.Pop();
    }
}

void COsxHidIoPipe::FinishRead()
{
    Unschedule();
    m_IsReading = false;
    m_ReadResult = kIOReturnSuccess;
    m_ReadBytesFound = 0;
    m_ReadBytesExpected = 0;
}

bool COsxHidIoPipe::CatchUp()
{
    ScheduleOnCurrentRunLoop();
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
    return !m_IsRemoved;
}

void COsxHidIoPipe::ScheduleOnCurrentRunLoop()
{
    if (m_ScheduledRunLoop != nullptr)
        return;
    // Held until the device is taken off again: the pipe may outlive the
    // thread, and with it the run loop.
    m_ScheduledRunLoop = static_cast<CFRunLoopRef>(const_cast<void*>(CFRetain(CFRunLoopGetCurrent())));
    IOHIDDeviceScheduleWithRunLoop(m_Device, m_ScheduledRunLoop, kCFRunLoopDefaultMode);
}

void COsxHidIoPipe::Unschedule()
{
    if (m_ScheduledRunLoop == nullptr)
        return;
    IOHIDDeviceUnscheduleFromRunLoop(m_Device, m_ScheduledRunLoop, kCFRunLoopDefaultMode);
    CFRelease(m_ScheduledRunLoop);
    m_ScheduledRunLoop = nullptr;
}

void COsxHidIoPipe::NoteResult(IOReturn i_Result)
{
    if (i_Result == kIOReturnNotAttached || i_Result == kIOReturnNoDevice)
        m_IsRemoved = true;
}

void COsxHidIoPipe::InputReportCallback(void* i_pContext, IOReturn i_Result, void*, IOHIDReportType,
                                        uint32_t, uint8_t* i_pReport, CFIndex i_ReportLength)
{
    COsxHidIoPipe* pThis = static_cast<COsxHidIoPipe*>(i_pContext);
    if (pThis->m_IsContinuousRead) {
        // A poll that meets the stream's end returns with it.
        if (!pThis->TakeStreamReport(i_Result, i_pReport, i_ReportLength))
            CFRunLoopStop(CFRunLoopGetCurrent());
        return;
    }
    if (!pThis->m_IsReading || pThis->IsReadComplete()) {
        pThis->m_HeldReports.Push(i_Result, i_pReport, i_ReportLength);
        return;
    }
    if (pThis->TakeReport(i_Result, i_pReport, i_ReportLength))
        return;
    // The read has what it wanted: no more reports for it, and the wait ends.
    pThis->Unschedule();
    CFRunLoopStop(CFRunLoopGetCurrent());
}

void COsxHidIoPipe::RemovalCallback(void* i_pContext, IOReturn, void*)
{
    COsxHidIoPipe* pThis = static_cast<COsxHidIoPipe*>(i_pContext);
    pThis->m_IsRemoved = true;
    // What was held had not reached a read: it goes with the device, as it
    // would from a device's own buffer.
    pThis->m_HeldReports.Clear();
    if (pThis->m_IsContinuousRead) {
        pThis->EndStream(IO_PIPE_FAILURE_DEVICE_GONE);
        CFRunLoopStop(CFRunLoopGetCurrent());
        return;
    }
    if (pThis->m_IsReading && !pThis->IsReadComplete()) {
        pThis->m_ReadResult = kIOReturnNoDevice;
        CFRunLoopStop(CFRunLoopGetCurrent());
    }
}
