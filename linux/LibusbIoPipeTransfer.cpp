// CLibusbIoPipe write-read transaction: the IN transfer is armed first, then
// each output report is written, all within one time limit; the input lands
// in the pipe's own buffer and is copied out when all of it is in.
#include <cstring>
#include <limits>

#include "common/HidSetReport.h"
#include "linux/LibusbIoPipe.h"

bool CLibusbIoPipe::WriteReadMultiplePackets(const std::vector<unsigned char*>& i_rWrite,
                                             const std::vector<unsigned char*>& i_rRead,
                                             std::int32_t* o_pNumReadPackets,
                                             std::int32_t i_TimeoutOverride)
{
    *o_pNumReadPackets = 0;
    // An empty transaction succeeds even on a pipe that was never set up.
    if (i_rWrite.empty() && i_rRead.empty())
        return true;
    if (!IsSetUp())
        return Fail(IO_PIPE_FAILURE_IO_ERROR);
    // The stream owns the input while it is on.
    if (!i_rRead.empty() && m_IsContinuousRead)
        return Fail(IO_PIPE_FAILURE_STREAM_RUNNING);

    // A write-only transaction counts as 0 packets and may run while the stream is on.
    const std::size_t NumPackets = i_rRead.size();
    // An override of 0 selects the default limit for the number of packets. The count is capped
    // before the cast, which could otherwise turn a huge size into a negative number.
    const std::int32_t TimeoutMilliseconds =
        i_TimeoutOverride != 0
            ? i_TimeoutOverride
            : GetReadPacketTimeout(static_cast<std::int32_t>(
                  std::min<std::size_t>(NumPackets, std::numeric_limits<std::int32_t>::max())));
    // A fixed point in time rather than a duration, so that time spent on one write is no longer
    // there for the next or for the read.
    const CLibusbSession::CClock::time_point Deadline =
        CLibusbSession::CClock::now() + std::chrono::milliseconds(TimeoutMilliseconds);

    if (NumPackets == 0)
        return WritePackets(i_rWrite, Deadline);
    // Armed before the first write, so that a device that answers at once finds a transfer
    // waiting.
    if (!PrepareForRead(NumPackets))
        return false;
    if (!WritePackets(i_rWrite, Deadline)) {
        // Set before the cancel, because the callback runs inside the wait. Without it, a transfer
        // that had just completed short would be submitted again and the wait would go on.
        m_IsGivingUpRead = true;
        CancelAndWait(m_ReadTransfer);
        m_IsGivingUpRead = false;
        return false;
    }
    if (!FinishRead(i_rRead, Deadline))
        return false;
    *o_pNumReadPackets = static_cast<std::int32_t>(NumPackets);
    return true;
}

bool CLibusbIoPipe::PrepareForRead(std::size_t i_NumPackets)
{
    // No transfer is in flight between calls, so the buffer may move.
    std::int32_t NumBytes = 0;
    // The whole read is one transfer: 3 packets of 64 bytes ask for 192.
    if (!CPipeReadBuffer::CountBytes(i_NumPackets, m_Endpoints.m_InputReportSize, &NumBytes))
        return Fail(IO_PIPE_FAILURE_INVALID_ARGUMENT);
    if (!m_ReadBuffer.Reserve(NumBytes))
        return Fail(IO_PIPE_FAILURE_IO_ERROR);

    // The state and both counters must be in place before the submit, as the completion callback
    // works from them.
    m_ReadState = READ_WAITING;
    m_ReadBytesExpected = NumBytes;
    m_ReadBytesFound = 0;
    const int Result = m_ReadTransfer.SubmitInterrupt(m_pDeviceHandle, m_Endpoints.m_InAddress,
                                                      m_ReadBuffer.Get(), NumBytes, ReadCompletion,
                                                      this);
    // Records the reason for a failed submit, so the caller can return false without calling Fail.
    NoteResult(Result);
    return Result == LIBUSB_SUCCESS;
}

bool CLibusbIoPipe::WritePackets(const std::vector<unsigned char*>& i_rPackets,
                                 CLibusbSession::CClock::time_point i_Deadline)
{
    // Depends only on the report size, so one request serves all packets.
    const CHidSetReportRequest SetReport = MakeHidSetReportRequest(m_Endpoints.m_OutputReportSize);
    for (unsigned char* pPacket : i_rPackets) {
        int Result;
        if (m_Endpoints.m_IsControlOut) {
            // The setup packet goes first and the report right behind it, the layout libusb
            // requires of a control transfer's buffer.
            unsigned char* pSetup = m_ControlBuffer.Get();
            libusb_fill_control_setup(pSetup, SetReport.m_RequestType, SetReport.m_Request,
                                      SetReport.m_Value, SetReport.m_Index, SetReport.m_Length);
            std::memcpy(pSetup + LIBUSB_CONTROL_SETUP_SIZE, pPacket,
                        static_cast<std::size_t>(m_Endpoints.m_OutputReportSize));
            Result = m_WriteTransfer.SubmitControl(m_pDeviceHandle, pSetup, nullptr, nullptr);
        } else {
            // The caller's packet outlives the transfer: this call waits for its callback.
            Result = m_WriteTransfer.SubmitInterrupt(m_pDeviceHandle, m_Endpoints.m_OutAddress,
                                                     pPacket, m_Endpoints.m_OutputReportSize,
                                                     nullptr, nullptr);
        }
        NoteResult(Result);
        if (Result != LIBUSB_SUCCESS)
            return false;
        // Handling events here also runs the read's callback, so input can arrive between writes.
        // The next packet goes out only after this one is done.
        if (!m_Session->HandleEventsUntil([&] { return !m_WriteTransfer.IsInFlight(); },
                                          i_Deadline)) {
            // The one write transfer and its buffer are used again by later calls, so it must be
            // out of flight before returning.
            CancelAndWait(m_WriteTransfer);
            return Fail(IO_PIPE_FAILURE_TIMEOUT);
        }
        NoteStatus(m_WriteTransfer.GetStatus());
        if (m_WriteTransfer.GetStatus() != LIBUSB_TRANSFER_COMPLETED)
            return false;
        // A transfer can complete without having sent everything; a report cut short counts as a
        // failure.
        if (m_WriteTransfer.GetActualLength() != m_Endpoints.m_OutputReportSize)
            return Fail(IO_PIPE_FAILURE_IO_ERROR);
    }
    return true;
}

bool CLibusbIoPipe::FinishRead(const std::vector<unsigned char*>& i_rPackets,
                               CLibusbSession::CClock::time_point i_Deadline)
{
    // The read may have finished or failed already during the writes' waits; the state then shows
    // it.
    if (!m_Session->HandleEventsUntil([&] { return m_ReadState != READ_WAITING; }, i_Deadline)) {
        // Whatever the callback of the given-up read brings is not counted.
        m_IsGivingUpRead = true;
        CancelAndWait(m_ReadTransfer);
        m_IsGivingUpRead = false;
        return Fail(IO_PIPE_FAILURE_TIMEOUT);
    }
    // The callback has already noted why the read failed.
    if (m_ReadState != READ_COMPLETE)
        return false;
    // Runs only when every expected byte is in, so the caller's buffers stay untouched on failure.
    m_ReadBuffer.CopyReportsTo(i_rPackets, m_Endpoints.m_InputReportSize);
    return true;
}

// Gathers one read over as many transfers as it takes. With 192 bytes expected, a transfer that
// ends after 64 is submitted again at offset 64 for the remaining 128. One that brings 0 bytes is
// repeated unchanged.
void CLibusbIoPipe::ReadCompletion(void* i_pOwner, CLibusbTransfer& io_rTransfer)
{
    CLibusbIoPipe* pThis = static_cast<CLibusbIoPipe*>(i_pOwner);
    const libusb_transfer_status Status = io_rTransfer.GetStatus();
    pThis->NoteStatus(Status);
    // Comes after NoteStatus, so a device found gone is noted even for a read that was given up.
    if (pThis->m_IsGivingUpRead || pThis->m_ReadState != READ_WAITING)
        return;
    if (Status != LIBUSB_TRANSFER_COMPLETED) {
        pThis->m_ReadState = READ_FAILED;
        return;
    }
    pThis->m_ReadBytesFound += io_rTransfer.GetActualLength();
    // While this is false the state stays waiting, which keeps FinishRead waiting under the same
    // deadline.
    if (pThis->m_ReadBytesFound >= pThis->m_ReadBytesExpected) {
        pThis->m_ReadState = READ_COMPLETE;
        return;
    }
    // A short transfer: the rest follows the bytes already received.
    const int Result = io_rTransfer.SubmitInterrupt(
        pThis->m_pDeviceHandle, pThis->m_Endpoints.m_InAddress,
        pThis->m_ReadBuffer.Get() + pThis->m_ReadBytesFound,
        pThis->m_ReadBytesExpected - pThis->m_ReadBytesFound, ReadCompletion, pThis);
    // A failed resubmit brings no further callback, so the state must change here or FinishRead
    // would wait until its deadline.
    pThis->NoteResult(Result);
    if (Result != LIBUSB_SUCCESS)
        pThis->m_ReadState = READ_FAILED;
}
