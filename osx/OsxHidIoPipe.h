// COsxHidIoPipe: the pipe of a HID-class interface of a supported device,
// reached through its HID device (IOHIDDevice), as the platform's HID driver
// holds the USB interface itself. The report sizes come from the interface's
// endpoints, read from the device's configuration descriptor, by the rules
// every pipe keeps (common/PipeEndpoints.h).
//
// The HID device is opened at set-up and stays open for the pipe's life:
// while it is open the driver queues every input report for it, so input
// that arrives between calls waits for the next read, as it waits in a
// device on the USB route. Reports reach the pipe through the input report
// callback, only while the device is scheduled on the run loop of the
// thread that reads: a transaction or a start schedules it on the calling
// thread's run loop and first takes in, without waiting, what is queued
// (a removal too); a transaction unschedules it at the end. A report that
// comes when no read wants it (the platform may hand over several in one go)
// is held for the next read, until the device goes; so is a failed one, which
// fails that read. The pipe holds as many as its ring, in memory taken at
// set-up.
//
// A stream keeps the device scheduled on the run loop of the thread that
// started it, from the start to the stop, except while its ring is full;
// its input arrives only while that thread polls (ContinuousRead runs the run
// loop while the ring is empty). Each report goes into the ring at its write
// position, within the packet being filled; a report the packet has no room
// for, or a failed one, ends the stream.
//
// Output reports go out with IOHIDDeviceSetReport, each as output report 0;
// the driver sends them over the interrupt OUT endpoint or as SET_REPORT
// requests by itself, and puts no time limit of ours on them. The driver's
// queue of input reports is bounded, so a transaction takes in, without
// waiting, what has arrived after each report it writes. Once the device
// is gone (the removal callback, or a call answering kIOReturnNotAttached or
// kIOReturnNoDevice) every transaction fails at once.
//
// Why a call failed is the platform's result as osx/OsxIoPipeFailure.h maps
// it, or the pipe's own reason where no platform call failed: the device
// gone, a stream on, no time left.
#pragma once

#include <cstdint>
#include <vector>

#include "common/BackEndIoPipe.h"
#include "common/PipeEndpoints.h"
#include "common/PipeReadBuffer.h"
#include "osx/HidHeldReports.h"
#include "osx/OsxPlatform.h"
#include "osx/PacketRing.h"
#include "osx/VexmoorIokit.h"
#include "utils/pointer/AutoArrayPtr.h"
#include "utils/pointer/Holder.h"

class COsxHidIoPipe : public ABackEndIoPipe {
public:
    COsxHidIoPipe();
    // Takes the device off every run loop and closes it, so that no callback
    // can reach a destroyed pipe.
    ~COsxHidIoPipe() override;

    COsxHidIoPipe(const COsxHidIoPipe&) = delete;
    COsxHidIoPipe& operator=(const COsxHidIoPipe&) = delete;

    int GetOutputReportSize() const override;
    int GetInputReportSize() const override;
    bool WriteReadMultiplePackets(const std::vector<unsigned char*>& i_rWrite,
                                  const std::vector<unsigned char*>& i_rRead,
                                  std::int32_t* o_pNumReadPackets,
                                  std::int32_t i_TimeoutOverride) override;
    bool StartContinuousRead() override;
    bool StopContinuousRead() override;
    bool ContinuousRead(BYTE* o_pData) override;

    // Reads the report sizes of the interface service and opens its HID
    // device. On false everything acquired has been given back.
    bool Initialise(io_service_t i_Interface);

private:
    using ABackEndIoPipe::Fail;
    // Notes why the platform's call failed; answers false.
    bool Fail(IOReturn i_Result);

    bool ReadEndpoints(io_service_t i_Interface);
    bool IsSetUp() const;

    bool WriteReports(const std::vector<unsigned char*>& i_rPackets);
    // Feeds a report to the read under way; false once the read wants no more.
    bool TakeReport(IOReturn i_Result, const unsigned char* i_pReport, CFIndex i_Length);
    // Feeds the reports held from before to the read just begun.
    void TakeHeldReports();
    void FinishRead();
    bool IsReadComplete() const;

    // Feeds a report to the stream's ring; false when the report ended the stream.
    bool TakeStreamReport(IOReturn i_Result, const unsigned char* i_pReport, CFIndex i_Length);
    // Feeds the reports held from before to the stream, as far as its ring has room.
    void TakeHeldReportsIntoRing();
    void EndStream(EIoPipeFailure i_Reason);
    // The stream wants input: on, not ended, its ring not full.
    bool IsStreamReading() const;

    // Schedules the device on the calling thread's run loop, if it is on
    // none, and takes in without waiting what the platform has queued for it:
    // reports join those held, and a removal is heard. False once the device
    // is gone.
    bool CatchUp();
    void ScheduleOnCurrentRunLoop();
    void Unschedule();
    // A call's result that says the device is gone.
    void NoteResult(IOReturn i_Result);

    static void InputReportCallback(void* i_pContext, IOReturn i_Result, void* i_pSender,
                                    IOHIDReportType i_Type, uint32_t i_ReportId, uint8_t* i_pReport,
                                    CFIndex i_ReportLength);
    static void RemovalCallback(void* i_pContext, IOReturn i_Result, void* i_pSender);

    CPipeEndpoints m_Endpoints;
    // Where the platform copies each input report; it lives as long as the
    // device is open, which is why it comes before it.
    NVexmoorPointer::CAutoArrayPtr<unsigned char> m_Report;
    NVexmoorPointer::CHolder<CHidDeviceTraits> m_Device;
    // The run loop the device is scheduled on; null while it is on none.
    CFRunLoopRef m_ScheduledRunLoop;
    bool m_IsRemoved;

    // The transaction's read: its input gathers in m_ReadBuffer.
    CPipeReadBuffer m_ReadBuffer;
    bool m_IsReading;
    IOReturn m_ReadResult;
    std::int32_t m_ReadBytesFound;
    std::int32_t m_ReadBytesExpected;
    // Reports that came while no read wanted them, oldest first, and the
    // failures of some.
    CHidHeldReports m_HeldReports;

    bool m_IsContinuousRead;
    // Why the stream ended (a failed report, the removal or an overrun), or
    // NONE while it goes on; the packets in the ring can still be taken.
    EIoPipeFailure m_StreamEnd;
    // The stream's ring, over m_ReadBuffer while the stream is on.
    CPacketRing m_Ring;
};
