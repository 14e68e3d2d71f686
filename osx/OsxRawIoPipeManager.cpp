// Device enumeration in the I/O Kit registry.
#include "osx/OsxRawIoPipeManager.h"

#include <iterator>
#include <list>
#include <memory>

#include "common/SupportedUsbDevices.h"
#include "osx/OsxHidIoPipe.h"
#include "osx/OsxRawIoPipe.h"
#include "osx/OsxRegistry.h"
#include "osx/VexmoorIokit.h"
#include "utils/pointer/Holder.h"

using NVexmoorPointer::CHolder;

// Written out rather than taken from the SDK, whose kIOUSBInterfaceClassName
// names one or the other depending on its version.
const char* const g_UsbInterfaceClassNames[2] = {"IOUSBHostInterface", "IOUSBInterface"};

namespace {

// bInterfaceClass of a HID interface.
const SInt32 g_HidInterfaceClass = 3;

// The pipe of an interface service, set up; null, with the interface
// refused, if that failed.
template <class TIoPipe>
std::unique_ptr<AIoPipe> SetUp(ACachingIoPipeManager::CUpdate& io_rUpdate, ACachingIoPipeManager::TKey i_Key,
                               io_service_t i_Interface)
{
    std::unique_ptr<TIoPipe> pIoPipe(new TIoPipe());
    if (!pIoPipe->Initialise(i_Interface)) {
        io_rUpdate.Refuse(i_Key, *pIoPipe);
        return nullptr;
    }
    return pIoPipe;
}

std::unique_ptr<AIoPipe> SetUpIoPipe(ACachingIoPipeManager::CUpdate& io_rUpdate, ACachingIoPipeManager::TKey i_Key,
                                     io_service_t i_Interface)
{
    SInt32 InterfaceClass = 0;
    if (GetRegistryNumber(i_Interface, CFSTR("bInterfaceClass"), &InterfaceClass) &&
        InterfaceClass == g_HidInterfaceClass)
        return SetUp<COsxHidIoPipe>(io_rUpdate, i_Key, i_Interface);
    return SetUp<COsxRawIoPipe>(io_rUpdate, i_Key, i_Interface);
}

// Sets a signed 32-bit number under i_Key; false if the number cannot be made.
bool SetNumber(CFMutableDictionaryRef io_Dictionary, CFStringRef i_Key, SInt32 i_Value)
{
    CHolder<CCfTypeTraits> Number;
    Number.Attach(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &i_Value));
    if (Number == nullptr)
        return false;
    // The dictionary keeps a reference of its own.
    CFDictionarySetValue(io_Dictionary, i_Key, Number);
    return true;
}

}  // namespace

bool getUsbDevices(int deviceNum, int& VendorId, int& ProductId)
{
    const int NumDevices = static_cast<int>(std::size(g_SupportedUsbDevices));
    if (deviceNum < 0 || deviceNum >= NumDevices) {
        VendorId = 0;
        ProductId = 0;
        return false;
    }
    VendorId = g_SupportedUsbDevices[deviceNum].m_VendorId;
    ProductId = g_SupportedUsbDevices[deviceNum].m_ProductId;
    return true;
}

CFMutableDictionaryRef CreateUsbInterfaceMatchingDictionary(const char* i_ClassName, long i_VendorId,
                                                            long i_ProductId)
{
    CFMutableDictionaryRef Dictionary = IOServiceMatching(i_ClassName);
    if (Dictionary == nullptr)
        return nullptr;
    if (!SetNumber(Dictionary, CFSTR("idVendor"), static_cast<SInt32>(i_VendorId)) ||
        !SetNumber(Dictionary, CFSTR("idProduct"), static_cast<SInt32>(i_ProductId)) ||
        !SetNumber(Dictionary, CFSTR("bConfigurationValue"), g_SupportedConfigurationValue) ||
        !SetNumber(Dictionary, CFSTR("bInterfaceNumber"), g_SupportedInterfaceNumber)) {
        CFRelease(Dictionary);
        return nullptr;
    }
    return Dictionary;
}

io_iterator_t CreateUsbInterfaceDeviceIterator(unsigned int i_MasterPort, const char* i_ClassName,
                                               unsigned long i_VendorId, unsigned long i_ProductId)
{
    CFMutableDictionaryRef Dictionary = CreateUsbInterfaceMatchingDictionary(
        i_ClassName, static_cast<long>(i_VendorId), static_cast<long>(i_ProductId));
    if (Dictionary == nullptr)
        return 0;
    io_iterator_t Iterator = 0;
    // The call takes over the dictionary, whatever its result.
    if (IOServiceGetMatchingServices(i_MasterPort, Dictionary, &Iterator) != KERN_SUCCESS)
        return 0;
    return Iterator;
}

void COsxRawIoPipeManager::FindInterfaces(CUpdate& io_rUpdate)
{
    CHolder<CMachPortTraits> MainPort;
    if (GetIoMainPort(bootstrap_port, &MainPort) != KERN_SUCCESS)
        return;
    int VendorId = 0;
    int ProductId = 0;
    for (int DeviceNum = 0; getUsbDevices(DeviceNum, VendorId, ProductId); ++DeviceNum) {
        // An interface both names find is one key: the update sets it up once.
        for (const char* ClassName : g_UsbInterfaceClassNames) {
            CHolder<CIoObjectTraits> ObjectIterator;
            ObjectIterator.Attach(CreateUsbInterfaceDeviceIterator(MainPort, ClassName,
                                                                   static_cast<unsigned long>(VendorId),
                                                                   static_cast<unsigned long>(ProductId)));
            if (ObjectIterator == 0)
                continue;
            // A registry that keeps changing is taken as the last walk found it.
            std::list<CServiceHolder> Services;
            CollectServices(ObjectIterator, Services);
            for (const CServiceHolder& Service : Services) {
                std::uint64_t EntryId = 0;
                if (GetRegistryEntryId(Service, &EntryId))
                    io_rUpdate.Add(EntryId, [&]() { return SetUpIoPipe(io_rUpdate, EntryId, Service); });
            }
        }
    }
}

// The Process Manager is deprecated since Mac OS X 10.9; this library keeps
// its calls, so only their deprecation is silenced here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void COsxRawIoPipeManager::BringToFront()
{
    ProcessSerialNumber Process;
    if (GetCurrentProcess(&Process) == noErr)
        SetFrontProcess(&Process);
}
#pragma GCC diagnostic pop
