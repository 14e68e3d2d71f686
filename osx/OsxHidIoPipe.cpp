// COsxHidIoPipe set-up: the report sizes from the configuration descriptor,
// finding the interface's HID device and opening it, and giving it back.
#include "osx/OsxHidIoPipe.h"

#include <algorithm>

#include "common/PipeLimits.h"
#include "common/SupportedUsbDevices.h"
#include "osx/OsxDeviceDescription.h"
#include "osx/OsxIoPipeFailure.h"
#include "osx/OsxRegistry.h"
#include "osx/UsbConfigurationDescriptor.h"
#include "osx/UsbUserClients.h"

using NVexmoorPointer::CHolder;

namespace {

// The configuration descriptor of a supported interface: the device's
// configuration whose value the device table names.
const IOUSBConfigurationDescriptor* FindSupportedConfiguration(IOUSBDeviceStruct182** i_ppDevice)
{
    UInt8 NumConfigurations = 0;
    if ((*i_ppDevice)->GetNumberOfConfigurations(i_ppDevice, &NumConfigurations) != kIOReturnSuccess)
        return nullptr;
    for (UInt8 Index = 0; Index < NumConfigurations; ++Index) {
        IOUSBConfigurationDescriptorPtr pConfiguration = nullptr;
        if ((*i_ppDevice)->GetConfigurationDescriptorPtr(i_ppDevice, Index, &pConfiguration) ==
                kIOReturnSuccess &&
            pConfiguration != nullptr &&
            pConfiguration->bConfigurationValue == g_SupportedConfigurationValue)
            return pConfiguration;
    }
    return nullptr;
}

// The length of the descriptor block, as the device sent it (little-endian).
std::size_t GetTotalLength(const IOUSBConfigurationDescriptor* i_pConfiguration)
{
    const std::uint8_t* pBytes = reinterpret_cast<const std::uint8_t*>(i_pConfiguration);
    return static_cast<std::size_t>(pBytes[2] | pBytes[3] << 8);
}

// Sets a signed 32-bit number under i_Key; false if the number cannot be made.
bool SetNumber(CFMutableDictionaryRef io_Dictionary, const char* i_Key, SInt32 i_Value)
{
    CHolder<CCfTypeTraits> Number;
    Number.Attach(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &i_Value));
    if (Number == nullptr)
        return false;
    CFDictionarySetValue(io_Dictionary, __CFStringMakeConstantString(i_Key), Number);
    return true;
}

// The HID devices of the interface's model, as the HID manager sees them.
bool CopyHidDevicesOfModel(io_service_t i_Interface, CHolder<CCfSetTraits>& o_rDevices)
{
    SInt32 VendorId = 0;
    SInt32 ProductId = 0;
    if (!GetRegistryNumber(i_Interface, CFSTR("idVendor"), &VendorId) ||
        !GetRegistryNumber(i_Interface, CFSTR("idProduct"), &ProductId))
        return false;
    CHolder<CHidManagerTraits> Manager;
    Manager.Attach(IOHIDManagerCreate(kCFAllocatorDefault, kIOHIDOptionsTypeNone));
    CHolder<CCfMutableDictionaryTraits> Matching;
    Matching.Attach(CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                              &kCFTypeDictionaryValueCallBacks));
    if (Manager == nullptr || Matching == nullptr || !SetNumber(Matching, kIOHIDVendorIDKey, VendorId) ||
        !SetNumber(Matching, kIOHIDProductIDKey, ProductId))
        return false;
    IOHIDManagerSetDeviceMatching(Manager, Matching);
    o_rDevices.Attach(IOHIDManagerCopyDevices(Manager));
    return o_rDevices != nullptr;
}

// The HID device whose service is a child of the interface's, with a
// reference of the caller's own.
bool FindHidDevice(io_service_t i_Interface, CHolder<CHidDeviceTraits>& o_rDevice)
{
    std::uint64_t InterfaceId = 0;
    CHolder<CCfSetTraits> Devices;
    if (!GetRegistryEntryId(i_Interface, &InterfaceId) || !CopyHidDevicesOfModel(i_Interface, Devices))
        return false;
    std::vector<const void*> Values(static_cast<std::size_t>(std::max<CFIndex>(CFSetGetCount(Devices), 0)));
    CFSetGetValues(Devices, Values.data());
    for (const void* pValue : Values) {
        IOHIDDeviceRef Device = static_cast<IOHIDDeviceRef>(const_cast<void*>(pValue));
        const io_service_t Service = IOHIDDeviceGetService(Device);
        CHolder<CIoObjectTraits> Parent;
        std::uint64_t ParentId = 0;
        if (Service == IO_OBJECT_NULL || !GetRegistryParent(Service, &Parent) ||
            !GetRegistryEntryId(Parent, &ParentId) || ParentId != InterfaceId)
            continue;
        CFRetain(Device);
        o_rDevice.Attach(Device);
        return true;
    }
    return false;
}

}  // namespace

COsxHidIoPipe::COsxHidIoPipe()
    : m_Endpoints(),
      m_ScheduledRunLoop(nullptr),
      m_IsRemoved(false),
      m_IsReading(false),
      m_ReadResult(kIOReturnSuccess),
      m_ReadBytesFound(0),
      m_ReadBytesExpected(0),
      m_IsContinuousRead(false),
      m_StreamEnd(IO_PIPE_FAILURE_NONE)
{
}

COsxHidIoPipe::~COsxHidIoPipe()
{
    Unschedule();
    if (m_Device != nullptr)
        IOHIDDeviceClose(m_Device, kIOHIDOptionsTypeNone);
}

int COsxHidIoPipe::GetOutputReportSize() const
{
    return m_Endpoints.m_OutputReportSize;
}

int COsxHidIoPipe::GetInputReportSize() const
{
    return m_Endpoints.m_InputReportSize;
}

bool COsxHidIoPipe::IsSetUp() const
{
    return m_Device != nullptr;
}

bool COsxHidIoPipe::Fail(IOReturn i_Result)
{
    return Fail(GetIoPipeFailure(i_Result));
}

bool COsxHidIoPipe::Initialise(io_service_t i_Interface)
{
    m_Description = ReadUsbDeviceDescription(i_Interface);
    const auto GiveBack = [this]() {
        m_Endpoints = CPipeEndpoints();
        return false;
    };
    CHolder<CHidDeviceTraits> Device;
    if (!ReadEndpoints(i_Interface) || !FindHidDevice(i_Interface, Device))
        return GiveBack();
    // The platform's buffer holds the largest report the device announces,
    // and at least one of ours.
    SInt32 MaxInputReportSize = 0;
    GetCfNumber(IOHIDDeviceGetProperty(Device, CFSTR(kIOHIDMaxInputReportSizeKey)), &MaxInputReportSize);
    m_Report.SetSize(std::max<std::int32_t>({MaxInputReportSize, m_Endpoints.m_InputReportSize, 1}));
    if (m_Report.Get() == nullptr || !m_HeldReports.Reserve(g_ContinuousRingPackets, m_Report.GetSize()))
        return GiveBack();
    const IOReturn OpenResult = IOHIDDeviceOpen(Device, kIOHIDOptionsTypeNone);
    if (OpenResult != kIOReturnSuccess) {
        Fail(OpenResult);
        return GiveBack();
    }
    IOHIDDeviceRegisterInputReportCallback(Device, m_Report.Get(), m_Report.GetSize(), InputReportCallback, this);
    IOHIDDeviceRegisterRemovalCallback(Device, RemovalCallback, this);
    m_Device.Attach(Device.Detach());
    return true;
}

bool COsxHidIoPipe::ReadEndpoints(io_service_t i_Interface)
{
    // The device's default control pipe comes first, as a pipe index 0 would.
    CHolder<CIoObjectTraits> DeviceService;
    SInt32 ControlPacketSize = 0;
    CHolder<CUsbDeviceInterfaceTraits> ppDevice;
    if (!GetRegistryParent(i_Interface, &DeviceService) ||
        !GetRegistryNumber(DeviceService, CFSTR("bMaxPacketSize0"), &ControlPacketSize) ||
        !CreateUsbDeviceInterface(DeviceService, &ppDevice))
        return false;
    const IOUSBConfigurationDescriptor* pConfiguration = FindSupportedConfiguration(ppDevice);
    if (pConfiguration == nullptr)
        return false;
    CPipeEndpointChoice Choice;
    Choice.Add(CUsbEndpoint{USB_ENDPOINT_DEFAULT_CONTROL, 0, ControlPacketSize});
    return AddInterfaceEndpoints(reinterpret_cast<const std::uint8_t*>(pConfiguration),
                                 GetTotalLength(pConfiguration),
                                 static_cast<std::uint8_t>(g_SupportedInterfaceNumber), Choice) &&
           Choice.Get(&m_Endpoints);
}
