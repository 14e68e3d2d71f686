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
// thread that reads: a transaction schedules it on the calling thread's run
// loop and unschedules it at the end. A report that comes when no read wants
// it (the platform may hand over several in one go) is held for the next.
//
// Output reports go out with IOHIDDeviceSetReport, each as output report 0;
// the driver sends them over the interrupt OUT endpoint or as SET_REPORT
// requests by itself, and puts no time limit of ours on them. Once the device
// is gone (the removal callback, or a call answering kIOReturnNotAttached or
// kIOReturnNoDevice) every transaction fails at once.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "common/IoPipe.h"
#include "common/PipeEndpoints.h"
#include "common/PipeReadBuffer.h"
#include "osx/OsxPlatform.h"
#include "osx/VexmoorIokit.h"
#include "utils/pointer/AutoArrayPtr.h"
#include "utils/pointer/Holder.h"

class COsxHidIoPipe : public AIoPipe {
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
    typedef std::vector<unsigned char> CReport;

    bool ReadEndpoints(io_service_t i_Interface);
    bool IsSetUp() const;

    bool WriteReports(const std::vector<unsigned char*>& i_rPackets);
    // Feeds a report to the read under way; false once the read wants no more.
    bool TakeReport(IOReturn i_Result, const unsigned char* i_pReport, CFIndex i_Length);
    // Feeds the reports held from before to the read just begun.
    void TakeHeldReports();
    void HoldReport(const unsigned char* i_pReport, CFIndex i_Length);
    void FinishRead();
    bool IsReadComplete() const;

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
    // Reports that came while no read wanted them, oldest first.
    std::deque<CReport> m_HeldReports;
};
