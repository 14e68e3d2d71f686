// Device enumeration in the I/O Kit registry.
#include "osx/OsxRawIoPipeManager.h"

#include <iterator>
#include <memory>

#include "common/SupportedUsbDevices.h"
#include "osx/OsxRawIoPipe.h"
#include "osx/VexmoorIokit.h"
#include "utils/pointer/Holder.h"

using NVexmoorPointer::CHolder;

namespace {

// Sets a signed 32-bit number under i_Key; false if the number cannot be made.
bool SetNumber(CFMutableDictionaryRef io_Dictionary, CFStringRef i_Key, SInt32 i_Value)
{
    CHolder<CCfTypeTraits> Number;
    // CFNumberCreate copies the value, so passing the address of a parameter is enough. The
    // reference it returns is ours and goes to the holder.
    Number.Attach(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &i_Value));
    if (Number == nullptr)
        return false;
    // The dictionary keeps a reference of its own.
    CFDictionarySetValue(io_Dictionary, i_Key, Number);
    return true;
}

}  // namespace

// Doubles as the end test of the loop in FindInterfaces: an index outside the table gives false
// and zeroes both ids. With a table of three entries, 0 to 2 succeed and 3 ends the loop.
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

// Gives the caller one reference to the dictionary, or null if any part of it could not be made.
CFMutableDictionaryRef CreateUsbInterfaceMatchingDictionary(long i_VendorId, long i_ProductId)
{
    // The SDK's class name: current SDKs name the current USB stack's class.
    CFMutableDictionaryRef Dictionary = IOServiceMatching(kIOUSBInterfaceClassName);
    if (Dictionary == nullptr)
        return nullptr;
    // A service has to match every key set here, so a dictionary lacking one would also find other
    // interfaces. The first number that fails therefore discards the whole dictionary.
    if (!SetNumber(Dictionary, CFSTR("idVendor"), static_cast<SInt32>(i_VendorId)) ||
        !SetNumber(Dictionary, CFSTR("idProduct"), static_cast<SInt32>(i_ProductId)) ||
        !SetNumber(Dictionary, CFSTR("bConfigurationValue"), g_SupportedConfigurationValue) ||
        !SetNumber(Dictionary, CFSTR("bInterfaceNumber"), g_SupportedInterfaceNumber)) {
        CFRelease(Dictionary);
        return nullptr;
    }
    return Dictionary;
}

// The caller owns the iterator returned; 0 means there is nothing to walk, a failure included.
io_iterator_t CreateUsbInterfaceDeviceIterator(unsigned int i_MasterPort, unsigned long i_VendorId,
                                               unsigned long i_ProductId)
{
    CFMutableDictionaryRef Dictionary = CreateUsbInterfaceMatchingDictionary(
        static_cast<long>(i_VendorId), static_cast<long>(i_ProductId));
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
        CHolder<CIoObjectTraits> ObjectIterator;
        ObjectIterator.Attach(CreateUsbInterfaceDeviceIterator(
            MainPort, static_cast<unsigned long>(VendorId), static_cast<unsigned long>(ProductId)));
        // One product without an iterator does not keep the rest of the table from being searched.
        if (ObjectIterator == 0)
            continue;
        for (;;) {
            // IOIteratorNext hands out a reference with each service, so the holder lives for one
            // pass only. The lambda below captures it by reference and must not be called after
            // that pass.
            CHolder<CIoObjectTraits> Service;
            Service.Attach(IOIteratorNext(ObjectIterator));
            if (Service == 0)
                break;
            io_rUpdate.Add(Service, [&]() -> std::unique_ptr<AIoPipe> {
                std::unique_ptr<COsxRawIoPipe> pIoPipe(new COsxRawIoPipe());
                if (!pIoPipe->Initialise(Service)) {
                    // Initialise has given back what it acquired, but the pipe still carries the
                    // description it read first, so it is passed on before it is destroyed.
                    io_rUpdate.Refuse(Service, *pIoPipe);
                    return nullptr;
                }
                return pIoPipe;
            });
        }
    }
}

// The Process Manager is deprecated since Mac OS X 10.9; this library keeps
// its calls, so only their deprecation is silenced here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void COsxRawIoPipeManager::BringToFront()
{
    // Filled in only when GetCurrentProcess succeeds; otherwise the call does nothing, and no
    // failure is reported.
    ProcessSerialNumber Process;
    if (GetCurrentProcess(&Process) == noErr)
        SetFrontProcess(&Process);
}
#pragma GCC diagnostic pop
