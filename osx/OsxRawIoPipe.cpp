// COsxRawIoPipe set-up: acquiring the USB interface and device, choosing the
// input and output pipes, and giving everything back.
#include "osx/OsxRawIoPipe.h"

#include "osx/OsxDeviceDescription.h"
#include "osx/OsxIoPipeFailure.h"

using NVexmoorPointer::CHolder;

namespace {

// Queries a user-client interface from the plug-in of a registry service.
template <class TTargetTraits>
bool CreateUserClientInterface(io_service_t i_Service, CFUUIDRef i_PluginType,
                               CFUUIDRef i_InterfaceId,
                               typename TTargetTraits::HeldType* o_pInterface)
{
    // The plug-in is only a stepping stone: its holder releases it on return, while the interface
    // queried from it carries a reference of its own.
    CHolder<CCfPluginInterfaceTraits> ppPlugin;
    SInt32 Score = 0;
    if (IOCreatePlugInInterfaceForService(i_Service, i_PluginType, kIOCFPlugInInterfaceID,
                                          &ppPlugin, &Score) != kIOReturnSuccess)
        return false;

    // Until the query has succeeded the result stays in a local holder, so the caller's pointer is
    // untouched on failure. Detach then passes the one reference on without releasing it.
    CHolder<TTargetTraits> ppInterface;
    if ((*ppPlugin)->QueryInterface(ppPlugin, CFUUIDGetUUIDBytes(i_InterfaceId),
                                    reinterpret_cast<LPVOID*>(&ppInterface)) != S_OK)
        return false;
    *o_pInterface = ppInterface.Detach();
    return true;
}

// What a pipe is to the endpoint choice: the default control pipe is the one
// without a direction.
EUsbEndpointKind GetPipeKind(UInt8 i_Direction, UInt8 i_TransferType)
{
    if (i_TransferType == kUSBControl && i_Direction == kUSBAnyDirn)
        return USB_ENDPOINT_DEFAULT_CONTROL;
    if (i_TransferType == kUSBInterrupt && i_Direction == kUSBIn)
        return USB_ENDPOINT_INTERRUPT_IN;
    if (i_TransferType == kUSBInterrupt && i_Direction == kUSBOut)
        return USB_ENDPOINT_INTERRUPT_OUT;
    return USB_ENDPOINT_OTHER;
}

}  // namespace

bool CreateUsbInterfaceInterface(io_service_t i_Interface,
                                 IOUSBInterfaceStruct190*** o_pppUsbInterfaceInterface)
{
    return CreateUserClientInterface<CUsbInterfaceInterfaceTraits>(
        i_Interface, kIOUSBInterfaceUserClientTypeID, kIOUSBInterfaceInterfaceID190,
        o_pppUsbInterfaceInterface);
}

bool CreateUsbDeviceInterface(io_service_t i_Device,
                              IOUSBDeviceStruct100*** o_pppUsbDeviceInterface)
{
    return CreateUserClientInterface<CUsbDeviceInterfaceTraits>(
        i_Device, kIOUSBDeviceUserClientTypeID, kIOUSBDeviceInterfaceID, o_pppUsbDeviceInterface);
}

bool GetUsbDeviceFromUsbInterface(IOUSBInterfaceStruct190** i_ppUsbInterfaceInterface,
                                  IOUSBDeviceStruct100*** o_pppUsbDeviceInterface)
{
    // Below interface version 245 the service GetDevice gives is ours to release.
    io_service_t Device = 0;
    if ((*i_ppUsbInterfaceInterface)->GetDevice(i_ppUsbInterfaceInterface, &Device) !=
        kIOReturnSuccess)
        return false;
    const bool ReturnValue = CreateUsbDeviceInterface(Device, o_pppUsbDeviceInterface);
    // The service is needed just to create the device interface, so it is released whether or not
    // that worked.
    IOObjectRelease(Device);
    return ReturnValue;
}

COsxRawIoPipe::COsxRawIoPipe()
    : m_Endpoints(),
      m_ReadResult(g_NoReadResult),
      m_ReadBytesFound(0),
      m_ReadBytesExpected(0),
      m_IsContinuousRead(false),
      m_pContinuousEmpty(nullptr),
      m_pContinuousFull(nullptr),
      m_WaitingForReadCallback(false),
      m_AbortingRead(false),
      m_SourceRunLoop(nullptr),
      m_IsContinuousRingFull(false),
      m_pReadTicket(nullptr),
      m_pReadBufferHolder(nullptr),
      m_StreamEnd(IO_PIPE_FAILURE_NONE)
{
}

COsxRawIoPipe::~COsxRawIoPipe()
{
    // A stream still on, or a read still outstanding, keeps the source on a
    // run loop; its completion must not outlive the pipe.
    if (m_SourceRunLoop != nullptr)
        CleanupRead();

    // Initialise fills both members only after both opens have succeeded, so a non-null holder
    // means there is something to close. Closing needs the interface pointer and therefore comes
    // before the release below.
    if (m_ppUsbInterfaceInterface != nullptr)
        (*m_ppUsbInterfaceInterface)->USBInterfaceClose(m_ppUsbInterfaceInterface);
    if (m_ppUsbDeviceInterface != nullptr)
        (*m_ppUsbDeviceInterface)->USBDeviceClose(m_ppUsbDeviceInterface);
    // Both go before the read buffer, which a request whose abort was refused
    // may still be writing into. The source, off every run loop by now, goes
    // with its member.
    m_ppUsbDeviceInterface.Clear();
    // Members are destroyed in reverse order of declaration, so without these explicit calls
    // m_ReadBuffer would be freed while both interfaces were still held.
    m_ppUsbInterfaceInterface.Clear();
}

int COsxRawIoPipe::GetOutputReportSize() const
{
    return m_Endpoints.m_OutputReportSize;
}

int COsxRawIoPipe::GetInputReportSize() const
{
    return m_Endpoints.m_InputReportSize;
}

bool COsxRawIoPipe::Fail(IOReturn i_Result)
{
    return Fail(GetIoPipeFailure(i_Result));
}

bool COsxRawIoPipe::IsSetUp() const
{
    // Initialise attaches the interface as one of its last steps, so non-null also implies chosen
    // pipes, an open device and an event source.
    return m_ppUsbInterfaceInterface != nullptr;
}

bool COsxRawIoPipe::Initialise(io_service_t i_Interface)
{
    m_Description = ReadUsbDeviceDescription(i_Interface);
    CHolder<CUsbInterfaceInterfaceTraits> ppUsbInterfaceInterface;
    if (!CreateUsbInterfaceInterface(i_Interface, &ppUsbInterfaceInterface))
        return false;
    IOUSBInterfaceStruct190** ppInterface = ppUsbInterfaceInterface;

    const IOReturn OpenResult = (*ppInterface)->USBInterfaceOpen(ppInterface);
    if (OpenResult != kIOReturnSuccess)
        return Fail(OpenResult);

    if (!PopulatePropertiesFromDevice(ppInterface)) {
        (*ppInterface)->USBInterfaceClose(ppInterface);
        return false;
    }

    CHolder<CUsbDeviceInterfaceTraits> ppUsbDeviceInterface;
    // From here on a failure gives back what was acquired in reverse order.
    auto GiveBack = [&](bool i_IsDeviceOpen) {
        if (i_IsDeviceOpen) {
            IOUSBDeviceStruct100** ppDevice = ppUsbDeviceInterface;
            (*ppDevice)->USBDeviceClose(ppDevice);
        }
        ResetPipeProperties();
        ppUsbDeviceInterface.Clear();
        (*ppInterface)->USBInterfaceClose(ppInterface);
        return false;
    };
    if (!GetUsbDeviceFromUsbInterface(ppInterface, &ppUsbDeviceInterface))
        return GiveBack(false);
    IOUSBDeviceStruct100** ppDevice = ppUsbDeviceInterface;
    const IOReturn DeviceOpenResult = (*ppDevice)->USBDeviceOpen(ppDevice);
    if (DeviceOpenResult != kIOReturnSuccess) {
        m_LastFailure = GetIoPipeFailure(DeviceOpenResult);
        return GiveBack(false);
    }
    const IOReturn SourceResult =
        (*ppInterface)->CreateInterfaceAsyncEventSource(ppInterface, &m_RunLoopSource);
    if (SourceResult != kIOReturnSuccess) {
        // A failed call hands out no reference, whatever it left in the out-parameter.
        m_RunLoopSource.Detach();
        m_LastFailure = GetIoPipeFailure(SourceResult);
        return GiveBack(true);
    }

    m_ppUsbInterfaceInterface.Attach(ppUsbInterfaceInterface.Detach());
    m_ppUsbDeviceInterface.Attach(ppUsbDeviceInterface.Detach());
    return true;
}

bool COsxRawIoPipe::PopulatePropertiesFromDevice(
    IOUSBInterfaceStruct190** i_ppUsbInterfaceInterface)
{
    UInt8 NumPipes = 0;
    if ((*i_ppUsbInterfaceInterface)->GetNumEndpoints(i_ppUsbInterfaceInterface, &NumPipes) !=
        kIOReturnSuccess)
        return false;

    // Index 0 is the default control pipe, 1 to NumPipes the endpoints; a
    // pipe whose properties cannot be read is left out.
    CPipeEndpointChoice Choice;
    for (unsigned Index = 0; Index <= NumPipes; ++Index) {
        UInt8 Direction = 0;
        UInt8 Number = 0;
        UInt8 TransferType = 0;
        UInt16 MaxPacketSize = 0;
        UInt8 Interval = 0;
        if ((*i_ppUsbInterfaceInterface)
                ->GetPipeProperties(i_ppUsbInterfaceInterface, static_cast<UInt8>(Index),
                                    &Direction, &Number, &TransferType, &MaxPacketSize,
                                    &Interval) == kIOReturnSuccess)
            Choice.Add(CUsbEndpoint{GetPipeKind(Direction, TransferType),
                                    static_cast<UInt8>(Index), MaxPacketSize});
    }

    return Choice.Get(&m_Endpoints);
}

void COsxRawIoPipe::ResetPipeProperties()
{
    m_Endpoints = CPipeEndpoints();
}
