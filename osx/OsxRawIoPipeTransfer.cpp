// COsxRawIoPipe write-read transaction, and the read machinery it shares with
// the continuous read: arming a read, ending it and returning to idle.
#include <cstdint>
#include <new>

#include "common/HidSetReport.h"
#include "osx/OsxIoPipeFailure.h"
#include "osx/OsxRawIoPipe.h"

namespace {

const CFTimeInterval g_AbortWaitSeconds = 0.1;

}  // namespace

bool COsxRawIoPipe::WriteReadMultiplePackets(const std::vector<unsigned char*>& i_rWrite,
                                             const std::vector<unsigned char*>& i_rRead,
                                             std::int32_t* o_pNumReadPackets,
                                             std::int32_t i_TimeoutOverride)
{
    *o_pNumReadPackets = 0;
    if (!IsSetUp())
        return i_rWrite.empty() && i_rRead.empty();
    if (i_rRead.empty())
        return WritePackets(i_rWrite);
    // The stream owns the read state while it is on.
    if (m_IsContinuousRead)
        return Fail(IO_PIPE_FAILURE_STREAM_RUNNING);

    if (!PrepareForRead(i_rRead))
        return false;
    if (!WritePackets(i_rWrite)) {
        CleanupRead();
        return false;
    }
    std::int32_t NumPackets = 0;
    if (!FinishRead(i_rRead, &NumPackets, i_TimeoutOverride))
        return false;
    if (NumPackets != static_cast<std::int32_t>(i_rRead.size()))
        return false;
    *o_pNumReadPackets = NumPackets;
    return true;
}

bool COsxRawIoPipe::PrepareForRead(const std::vector<unsigned char*>& i_rPackets)
{
    std::int32_t NumBytes = 0;
    if (!CPipeReadBuffer::CountBytes(i_rPackets.size(), m_Endpoints.m_InputReportSize, &NumBytes))
        return Fail(IO_PIPE_FAILURE_INVALID_ARGUMENT);
    if (!IsReadBufferFree())
        return Fail(IO_PIPE_FAILURE_BUSY);
    if (!m_ReadBuffer.Reserve(NumBytes) || !AcquireReadTicket())
        return Fail(IO_PIPE_FAILURE_IO_ERROR);

    AddSourceToCurrentRunLoop();
    m_ReadBytesExpected = static_cast<UInt32>(NumBytes);
    const IOReturn Result = ReadAsync(m_ReadBuffer.Get(), m_ReadBytesExpected, ReadCompletion);
    if (Result != kIOReturnSuccess) {
        ClearAsyncReadVariables();
        return Fail(Result);
    }
    return true;
}

bool COsxRawIoPipe::WritePackets(const std::vector<unsigned char*>& i_rPackets)
{
    const CHidSetReportRequest SetReport = MakeHidSetReportRequest(m_Endpoints.m_OutputReportSize);
    for (unsigned char* pPacket : i_rPackets) {
        IOReturn Result;
        if (m_Endpoints.m_IsControlOut) {
            IOUSBDevRequest Request;
            Request.bmRequestType = SetReport.m_RequestType;
            Request.bRequest = SetReport.m_Request;
            Request.wValue = SetReport.m_Value;
            Request.wIndex = SetReport.m_Index;
            Request.wLength = SetReport.m_Length;
            Request.pData = pPacket;
            Request.wLenDone = 0;
            Result = (*m_ppUsbDeviceInterface)->DeviceRequest(m_ppUsbDeviceInterface, &Request);
        } else {
            Result = (*m_ppUsbInterfaceInterface)
                         ->WritePipe(m_ppUsbInterfaceInterface, m_Endpoints.m_OutAddress, pPacket,
                                     static_cast<UInt32>(m_Endpoints.m_OutputReportSize));
        }
        if (Result != kIOReturnSuccess)
            return Fail(Result);
    }
    return true;
}

bool COsxRawIoPipe::FinishRead(const std::vector<unsigned char*>& i_rPackets,
                               std::int32_t* o_pNumPackets, std::int32_t i_TimeoutOverride)
{
    *o_pNumPackets = 0;
    bool ReturnValue = false;
    const std::int32_t NumPackets = static_cast<std::int32_t>(i_rPackets.size());
    const std::int32_t TimeoutMilliseconds =
        i_TimeoutOverride != 0 ? i_TimeoutOverride : GetReadPacketTimeout(NumPackets);
    const CFTimeInterval Timeout = TimeoutMilliseconds / 1000.0;

    CFRunLoopRunInMode(kCFRunLoopDefaultMode, Timeout, false);
    TerminateAsyncRead();

    if (m_ReadResult == kIOReturnSuccess && m_ReadBytesFound == m_ReadBytesExpected) {
        *o_pNumPackets = NumPackets;
        m_ReadBuffer.CopyReportsTo(i_rPackets, m_Endpoints.m_InputReportSize);
        ReturnValue = true;
    } else {
        // No result: the limit passed with the read still out.
        Fail(m_ReadResult == g_NoReadResult ? IO_PIPE_FAILURE_TIMEOUT
                                            : GetIoPipeFailure(m_ReadResult));
    }
    ClearAsyncReadVariables();
    return ReturnValue;
}

void COsxRawIoPipe::ReadCompletion(void* i_pReference, IOReturn i_Result, void* i_pData)
{
    COsxRawIoPipe* pThis = TakeCompletion(i_pReference);
    if (pThis == nullptr)
        return;

    const UInt32 NumBytesLeft = pThis->m_ReadBytesExpected - pThis->m_ReadBytesFound;
    const UInt32 NumBytes = GetNumBytesRead(i_pData);
    IOReturn Result = GetReadResult(i_Result);
    if (Result == kIOReturnSuccess && NumBytes > NumBytesLeft)
        Result = kIOReturnOverrun;
    if (Result != kIOReturnSuccess) {
        pThis->m_ReadResult = Result;
        CFRunLoopStop(CFRunLoopGetCurrent());
        return;
    }

    pThis->m_ReadBytesFound += NumBytes;
    if (pThis->m_ReadBytesFound == pThis->m_ReadBytesExpected) {
        pThis->m_ReadResult = Result;
        CFRunLoopStop(CFRunLoopGetCurrent());
        return;
    }
    // A short transfer: the rest follows the bytes already received. Should
    // the request fail, the time limit ends the transaction.
    pThis->ReadAsync(pThis->m_ReadBuffer.Get() + pThis->m_ReadBytesFound,
                     pThis->m_ReadBytesExpected - pThis->m_ReadBytesFound, ReadCompletion);
}

void COsxRawIoPipe::TerminateAsyncRead()
{
    if (!m_WaitingForReadCallback)
        return;
    m_AbortingRead = true;
    const IOReturn AbortResult =
        (*m_ppUsbInterfaceInterface)->AbortPipe(m_ppUsbInterfaceInterface, m_Endpoints.m_InAddress);
    // The aborted read's completion can only run on the thread whose run loop
    // holds the source.
    if (m_WaitingForReadCallback && CFRunLoopGetCurrent() == m_SourceRunLoop)
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, g_AbortWaitSeconds, false);
    m_AbortingRead = false;
    if (AbortResult != kIOReturnSuccess && m_WaitingForReadCallback)
        m_pReadBufferHolder = m_pReadTicket;
}

void COsxRawIoPipe::ClearAsyncReadVariables()
{
    RemoveSourceFromRunLoop();
    // A read given up before its completion came keeps its ticket, so that the
    // completion is ignored when it arrives with a later read's source.
    if (m_WaitingForReadCallback) {
        m_pReadTicket->m_IsCompletionOwed = true;
        m_pReadTicket = nullptr;
    }
    m_pContinuousFull = nullptr;
    m_WaitingForReadCallback = false;
    m_ReadResult = g_NoReadResult;
    m_ReadBytesFound = 0;
    m_ReadBytesExpected = 0;
    m_pContinuousEmpty = nullptr;
    m_IsContinuousRingFull = false;
}

void COsxRawIoPipe::CleanupRead()
{
    TerminateAsyncRead();
    ClearAsyncReadVariables();
}

bool COsxRawIoPipe::IsReadBufferFree()
{
    if (m_pReadBufferHolder == nullptr)
        return true;
    // A run that does not wait delivers what is there already.
    AddSourceToCurrentRunLoop();
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
    RemoveSourceFromRunLoop();
    return m_pReadBufferHolder == nullptr;
}

bool COsxRawIoPipe::AcquireReadTicket()
{
    if (m_pReadTicket != nullptr)
        return true;
    for (CReadTicket& rTicket : m_ReadTickets) {
        if (!rTicket.m_IsCompletionOwed) {
            m_pReadTicket = &rTicket;
            return true;
        }
    }
    try {
        m_ReadTickets.push_back(CReadTicket{this, false});
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_pReadTicket = &m_ReadTickets.back();
    return true;
}

IOReturn COsxRawIoPipe::ReadAsync(BYTE* i_pData, UInt32 i_NumBytes, IOAsyncCallback1 i_Callback)
{
    const IOReturn Result =
        (*m_ppUsbInterfaceInterface)
            ->ReadPipeAsync(m_ppUsbInterfaceInterface, m_Endpoints.m_InAddress, i_pData, i_NumBytes,
                            i_Callback, m_pReadTicket);
    if (Result == kIOReturnSuccess)
        m_WaitingForReadCallback = true;
    return Result;
}

void COsxRawIoPipe::AddSourceToCurrentRunLoop()
{
    // Held until the source is taken off again: the pipe may outlive the
    // thread, and with it the run loop, should its caller not stop first.
    m_SourceRunLoop = static_cast<CFRunLoopRef>(const_cast<void*>(CFRetain(CFRunLoopGetCurrent())));
    CFRunLoopAddSource(m_SourceRunLoop, m_RunLoopSource, kCFRunLoopDefaultMode);
}

void COsxRawIoPipe::RemoveSourceFromRunLoop()
{
    if (m_SourceRunLoop == nullptr)
        return;
    CFRunLoopRemoveSource(m_SourceRunLoop, m_RunLoopSource, kCFRunLoopDefaultMode);
    CFRelease(m_SourceRunLoop);
    m_SourceRunLoop = nullptr;
}

COsxRawIoPipe* COsxRawIoPipe::TakeCompletion(void* i_pReference)
{
    CReadTicket* pTicket = static_cast<CReadTicket*>(i_pReference);
    COsxRawIoPipe* pThis = pTicket->m_pIoPipe;
    if (pTicket != pThis->m_pReadTicket) {
        // The late completion of a read that was given up: its ticket, and
        // the buffer it may have held, are free again.
        pTicket->m_IsCompletionOwed = false;
        if (pTicket == pThis->m_pReadBufferHolder)
            pThis->m_pReadBufferHolder = nullptr;
        return nullptr;
    }
    pThis->m_WaitingForReadCallback = false;
    // While an abort is under way its completion only ends the wait for it.
    return pThis->m_AbortingRead ? nullptr : pThis;
}

IOReturn COsxRawIoPipe::GetReadResult(IOReturn i_Result)
{
    return i_Result == kIOReturnUnderrun ? kIOReturnSuccess : i_Result;
}

UInt32 COsxRawIoPipe::GetNumBytesRead(void* i_pData)
{
    return static_cast<UInt32>(reinterpret_cast<std::uintptr_t>(i_pData));
}
