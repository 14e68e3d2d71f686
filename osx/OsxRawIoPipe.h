// COsxRawIoPipe: the pipe of one USB interface of a supported device. Input
// reports come from the interface's interrupt IN pipe; output reports go out
// over its interrupt OUT pipe or, without one, as HID SET_REPORT requests on
// the default control pipe.
//
// Read completions arrive through the interface's run-loop source, which a
// call puts on the calling thread's run loop and runs in the default mode
// while it waits. A read still outstanding when a transaction ends, a stream
// stops or the pipe goes is aborted, and its completion waited for up to a
// further 0.1 s. Writes have no time limit of their own. The platform may
// refuse an abort; while such a read is out, a new one would queue behind it
// and take its input, so a transaction that expects input and a start are
// refused until its completion has come (BUSY).
//
// Why a call failed is the platform's result as osx/OsxIoPipeFailure.h maps
// it: a read of a device that is unplugged ends as not responding, which
// counts as the device gone. The device's description comes from the
// registry (osx/OsxDeviceDescription.h), read before the interface is opened,
// so that a set-up the platform refuses still names its device.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "common/BackEndIoPipe.h"
#include "common/PipeEndpoints.h"
#include "common/PipeReadBuffer.h"
#include "osx/OsxPlatform.h"
#include "osx/VexmoorIokit.h"
#include "utils/pointer/Holder.h"

// m_ReadResult while no result has been delivered: no success code, so a read
// that never completes counts as failed.
inline constexpr IOReturn g_NoReadResult = static_cast<IOReturn>(0xE0000001);

class COsxRawIoPipe : public ABackEndIoPipe {
public:
    COsxRawIoPipe();
    // Ends a read still outstanding (a transaction or a stream) before the
    // interface goes, so that no completion can reach a destroyed pipe.
    ~COsxRawIoPipe() override;

    COsxRawIoPipe(const COsxRawIoPipe&) = delete;
    COsxRawIoPipe& operator=(const COsxRawIoPipe&) = delete;

    int GetOutputReportSize() const override;
    int GetInputReportSize() const override;
    bool WriteReadMultiplePackets(const std::vector<unsigned char*>& i_rWrite,
                                  const std::vector<unsigned char*>& i_rRead,
                                  std::int32_t* o_pNumReadPackets,
                                  std::int32_t i_TimeoutOverride) override;
    bool StartContinuousRead() override;
    bool StopContinuousRead() override;
    bool ContinuousRead(BYTE* o_pData) override;

    // Reads the device's description from the registry, opens the interface
    // service and its device and finds the input and output pipes. On false
    // everything acquired has been given back.
    bool Initialise(io_service_t i_Interface);

private:
    // Names one armed read to its completion. A read given up while its
    // completion is still owed keeps its ticket until that completion comes,
    // so the late completion is told apart from those of later reads.
    struct CReadTicket {
        COsxRawIoPipe* m_pIoPipe;
        bool m_IsCompletionOwed;
    };

    using ABackEndIoPipe::Fail;
    // Notes the reason the platform's result means; answers false.
    bool Fail(IOReturn i_Result);

    bool PopulatePropertiesFromDevice(IOUSBInterfaceStruct190** i_ppUsbInterfaceInterface);
    void ResetPipeProperties();
    bool IsSetUp() const;

    bool PrepareForRead(const std::vector<unsigned char*>& i_rPackets);
    bool WritePackets(const std::vector<unsigned char*>& i_rPackets);
    bool FinishRead(const std::vector<unsigned char*>& i_rPackets, std::int32_t* o_pNumPackets,
                    std::int32_t i_TimeoutOverride);
    void CleanupRead();
    void TerminateAsyncRead();
    void ClearAsyncReadVariables();
    static void ReadCompletion(void* i_pReference, IOReturn i_Result, void* i_pData);

    IOReturn RetryContinuousRead();
    static void ContinuousReadCompletion(void* i_pReference, IOReturn i_Result, void* i_pData);
    BYTE* GetContinuousEnd() const;
    // Bytes of the packet at the write position that have arrived.
    std::int32_t GetContinuousPacketOffset() const;
    bool IsContinuousPacketReady() const;

    // False while a request whose abort the platform refused is still out:
    // the platform would queue a new request behind it, so the old one would
    // take the new one's input, and both would write into m_ReadBuffer. That
    // request's completion, if it has come already, is taken first.
    bool IsReadBufferFree();
    bool AcquireReadTicket();
    IOReturn ReadAsync(BYTE* i_pData, UInt32 i_NumBytes, IOAsyncCallback1 i_Callback);
    void AddSourceToCurrentRunLoop();
    void RemoveSourceFromRunLoop();
    // The pipe a read completion is for, no longer waiting for it; null when
    // the completion has nothing more to do (a read given up, or an abort).
    static COsxRawIoPipe* TakeCompletion(void* i_pReference);
    // A completion's result, a short read reported as kIOReturnUnderrun
    // counting as success, and its byte count.
    static IOReturn GetReadResult(IOReturn i_Result);
    static UInt32 GetNumBytesRead(void* i_pData);

    NVexmoorPointer::CHolder<CUsbInterfaceInterfaceTraits> m_ppUsbInterfaceInterface;
    NVexmoorPointer::CHolder<CUsbDeviceInterfaceTraits> m_ppUsbDeviceInterface;
    // The platform hands the source out by its Create rule: ours to release,
    // once it is off every run loop.
    NVexmoorPointer::CHolder<CCfRunLoopSourceTraits> m_RunLoopSource;
    // Addressed by pipe index: 0 is the default control pipe, 1 to N the
    // interface's endpoints.
    CPipeEndpoints m_Endpoints;
    // Every read lands here, a one-packet transaction's too: a request whose
    // abort is refused goes on writing after the call returned, when the
    // caller's packet may be gone. A short transfer continues right after the
    // bytes already received.
    CPipeReadBuffer m_ReadBuffer;
    IOReturn m_ReadResult;
    UInt32 m_ReadBytesFound;
    UInt32 m_ReadBytesExpected;
    bool m_IsContinuousRead;
    BYTE* m_pContinuousEmpty;
    BYTE* m_pContinuousFull;
    bool m_WaitingForReadCallback;
    bool m_AbortingRead;

    // The run loop the source was added to; null while it is on none.
    CFRunLoopRef m_SourceRunLoop;
    // Equal stream positions mean a full ring, not an empty one; no input is
    // asked for until a packet is taken.
    bool m_IsContinuousRingFull;
    // The current read's ticket (null when none is held) and every ticket
    // whose completion is still owed.
    CReadTicket* m_pReadTicket;
    std::list<CReadTicket> m_ReadTickets;
    // The ticket of a read given up whose abort was refused, while its
    // request may still write into m_ReadBuffer; null when there is none.
    CReadTicket* m_pReadBufferHolder;

    // Why the stream stopped reading on its own (a failed read, an unplug);
    // NONE while it reads.
    EIoPipeFailure m_StreamEnd;
};

// Create a new reference to the USB interface or device interface of a
// registry service; the out-parameter is written only on true.
bool CreateUsbInterfaceInterface(io_service_t i_Interface,
                                 IOUSBInterfaceStruct190*** o_pppUsbInterfaceInterface);
bool CreateUsbDeviceInterface(io_service_t i_Device,
                              IOUSBDeviceStruct100*** o_pppUsbDeviceInterface);
// A new reference to the device interface of the device an interface belongs to.
bool GetUsbDeviceFromUsbInterface(IOUSBInterfaceStruct190** i_ppUsbInterfaceInterface,
                                  IOUSBDeviceStruct100*** o_pppUsbDeviceInterface);
