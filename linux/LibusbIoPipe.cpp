// CLibusbIoPipe set-up: choosing the input and output endpoints from the
// descriptors, opening and claiming, and giving everything back.
#include "linux/LibusbIoPipe.h"

#include "common/SupportedUsbDevices.h"
#include "linux/LibusbDeviceDescription.h"
#include "linux/LibusbIoPipeFailure.h"

using NVexmoorPointer::CHolder;
using NVexmoorPointer::CSimpleRefPtr;

namespace {

// The default control pipe's address, which carries SET_REPORT output.
const unsigned char g_ControlEndpoint = 0;
const std::size_t g_SetupPacketSize = LIBUSB_CONTROL_SETUP_SIZE;

// What an endpoint of the interface is to the endpoint choice.
CUsbEndpoint DescribeEndpoint(const libusb_endpoint_descriptor& i_rEndpoint)
{
    // Bulk, isochronous and control endpoints stay OTHER; only interrupt endpoints get a
    // direction. Address 0x81 has the top bit set, which is IN; 0x01 is OUT.
    EUsbEndpointKind Kind = USB_ENDPOINT_OTHER;
    if ((i_rEndpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) == LIBUSB_TRANSFER_TYPE_INTERRUPT)
        Kind = (i_rEndpoint.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN
                   ? USB_ENDPOINT_INTERRUPT_IN
                   : USB_ENDPOINT_INTERRUPT_OUT;
    // Bits 11 and 12 count extra transactions per microframe.
    return CUsbEndpoint{Kind, i_rEndpoint.bEndpointAddress, i_rEndpoint.wMaxPacketSize & 0x7FF};
}

}  // namespace

// The read state starts as failed, so that no completion counts before a transaction sets it to
// waiting. The session is the first member declared and so the last destroyed: the device handle
// closes while the pipe still holds its libusb context.
CLibusbIoPipe::CLibusbIoPipe(const CSimpleRefPtr<CLibusbSession>& i_rSession)
    : m_Session(i_rSession),
      m_Endpoints(),
      m_IsDeviceGone(false),
      m_ReadState(READ_FAILED),
      m_ReadBytesExpected(0),
      m_ReadBytesFound(0),
      m_IsGivingUpRead(false),
      m_IsContinuousRead(false),
      m_IsStreamEnded(false),
      m_StreamEnd(IO_PIPE_FAILURE_NONE),
      m_NumRingBytes(0),
      m_TakeOffset(0),
      m_FilledOffset(0),
      m_NextLandingOffset(0),
      m_LandingOffsets(),
      m_StreamOrder(),
      m_FirstInStreamOrder(0),
      m_NumInStreamOrder(0),
      m_IsInStreamOrder()
{
}

CLibusbIoPipe::~CLibusbIoPipe()
{
    // No transfer may outlive its buffer or its callback's pipe.
    StopContinuousRead();
}

int CLibusbIoPipe::GetOutputReportSize() const
{
    return m_Endpoints.m_OutputReportSize;
}

int CLibusbIoPipe::GetInputReportSize() const
{
    return m_Endpoints.m_InputReportSize;
}

// libusb_get_device adds no reference, so the pointer is good only as long as this pipe keeps its
// handle open, unless the caller takes a reference of its own.
libusb_device* CLibusbIoPipe::GetDevice() const
{
    return m_pDeviceHandle == nullptr ? nullptr : libusb_get_device(m_pDeviceHandle);
}

bool CLibusbIoPipe::IsDeviceGone() const
{
    return m_IsDeviceGone;
}

bool CLibusbIoPipe::IsSetUp() const
{
    // Initialise attaches the handle as its last step, so a handle here also means a claimed
    // interface, allocated transfers and known report sizes.
    return m_pDeviceHandle != nullptr;
}

CLibusbIoPipe::ESetUpResult CLibusbIoPipe::Initialise(libusb_device* i_pDevice)
{
    // Filled in before the first step that can fail, so a pipe whose set-up fails still describes
    // its device.
    m_Description = DescribeUsbDevice(i_pDevice);
    if (!PopulatePropertiesFromDescriptors(i_pDevice))
        return SETUP_FAILED;

    // A local holder, so that each early return below closes the device.
    CHolder<CLibusbDeviceHandleTraits> pDeviceHandle;
    const int OpenResult = libusb_open(i_pDevice, &pDeviceHandle);
    if (OpenResult != LIBUSB_SUCCESS) {
        // The endpoints were already chosen from the descriptors; clear them so that a failed pipe
        // keeps no report sizes.
        ResetPipeProperties();
        NoteResult(OpenResult);
        return OpenResult == LIBUSB_ERROR_ACCESS ? SETUP_ACCESS_DENIED : SETUP_FAILED;
    }
    ReadUsbDeviceStrings(pDeviceHandle, &m_Description);
    // The claim takes the interface from a bound kernel driver (the HID
    // driver, for HID devices), the release gives it back. Where libusb
    // cannot detach, the claim fails if a driver holds the interface.
    libusb_set_auto_detach_kernel_driver(pDeviceHandle, 1);
    const int ClaimResult = m_ClaimedInterface.Claim(pDeviceHandle, g_SupportedInterfaceNumber);
    if (ClaimResult != LIBUSB_SUCCESS) {
        ResetPipeProperties();
        NoteResult(ClaimResult);
        return SETUP_FAILED;
    }

    // The && chain stops allocating at the first failure, and IsAllocated then stays false through
    // the steps below.
    bool IsAllocated = m_ReadTransfer.Allocate() && m_WriteTransfer.Allocate();
    for (CLibusbTransfer& rTransfer : m_StreamTransfers)
        IsAllocated = IsAllocated && rTransfer.Allocate();
    // One buffer holds the setup packet and the report behind it: 8 + 64 = 72 bytes for a 64-byte
    // report.
    if (m_Endpoints.m_IsControlOut) {
        m_ControlBuffer.SetSize(static_cast<int>(g_SetupPacketSize) +
                                m_Endpoints.m_OutputReportSize);
        IsAllocated = IsAllocated && m_ControlBuffer.Get() != nullptr;
    }
    if (!IsAllocated) {
        // Must come before the return, where the local holder closes the handle the interface was
        // claimed through.
        m_ClaimedInterface.Release();
        ResetPipeProperties();
        return SETUP_FAILED;
    }
    // Ownership moves from the local holder to the member, so the return no longer closes the
    // device.
    m_pDeviceHandle.Attach(pDeviceHandle.Detach());
    return SETUP_DONE;
}

bool CLibusbIoPipe::PopulatePropertiesFromDescriptors(libusb_device* i_pDevice)
{
    libusb_device_descriptor DeviceDescriptor;
    CHolder<CLibusbConfigDescriptorTraits> pConfiguration;
    // The order matters: the configuration is looked into only once libusb has delivered it. An
    // unconfigured device has no active one and fails here too.
    if (libusb_get_device_descriptor(i_pDevice, &DeviceDescriptor) != LIBUSB_SUCCESS ||
        libusb_get_active_config_descriptor(i_pDevice, &pConfiguration) != LIBUSB_SUCCESS ||
        pConfiguration->bConfigurationValue != g_SupportedConfigurationValue)
        return false;

    const libusb_interface_descriptor* pInterface = nullptr;
    // Matches by bInterfaceNumber, not by position in the array, as the two need not agree. Only
    // the first alternate setting is considered.
    for (int Index = 0; Index < pConfiguration->bNumInterfaces; ++Index) {
        const libusb_interface& rInterface = pConfiguration->interface[Index];
        if (rInterface.num_altsetting > 0 &&
            rInterface.altsetting[0].bInterfaceNumber == g_SupportedInterfaceNumber)
            pInterface = &rInterface.altsetting[0];
    }
    if (pInterface == nullptr)
        return false;

    // The default control pipe comes first, then the interface's endpoints.
    CPipeEndpointChoice Choice;
    Choice.Add(CUsbEndpoint{USB_ENDPOINT_DEFAULT_CONTROL, g_ControlEndpoint,
                            DeviceDescriptor.bMaxPacketSize0});
    for (int Index = 0; Index < pInterface->bNumEndpoints; ++Index)
        Choice.Add(DescribeEndpoint(pInterface->endpoint[Index]));
    // The choice has the last word: when it finds no usable endpoints, set-up fails before the
    // device is opened.
    return Choice.Get(&m_Endpoints);
}

void CLibusbIoPipe::ResetPipeProperties()
{
    m_Endpoints = CPipeEndpoints();
}

void CLibusbIoPipe::NoteResult(int i_Result)
{
    // The flag is only ever set, so a pipe that has once found its device gone stays that way and
    // the manager replaces it. Success leaves the last failure as it was.
    if (i_Result == LIBUSB_ERROR_NO_DEVICE)
        m_IsDeviceGone = true;
    if (i_Result != LIBUSB_SUCCESS)
        m_LastFailure = GetIoPipeFailure(i_Result);
}

void CLibusbIoPipe::NoteStatus(libusb_transfer_status i_Status)
{
    if (i_Status == LIBUSB_TRANSFER_NO_DEVICE)
        m_IsDeviceGone = true;
    // A cancel is ours; the caller says why it cancelled.
    if (i_Status != LIBUSB_TRANSFER_COMPLETED && i_Status != LIBUSB_TRANSFER_CANCELLED)
        m_LastFailure = GetIoPipeFailure(i_Status);
}

void CLibusbIoPipe::CancelAndWait(CLibusbTransfer& io_rTransfer)
{
    // The wait has no time limit on purpose: until the callback has run, libusb may still write to
    // the transfer's buffer.
    io_rTransfer.Cancel();
    m_Session->HandleEventsUntil([&] { return !io_rTransfer.IsInFlight(); });
}
