#include "osx/OsxDeviceDescription.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "osx/VexmoorIokit.h"
#include "utils/pointer/Holder.h"

using NVexmoorPointer::CHolder;

namespace {

// A property of the interface's entry or, failing that, of its device's.
CFTypeRef CopyProperty(io_service_t i_Interface, CFStringRef i_Key)
{
    return IORegistryEntrySearchCFProperty(i_Interface, kIOServicePlane, i_Key, kCFAllocatorDefault,
                                           kIORegistryIterateRecursively |
                                               kIORegistryIterateParents);
}

bool ReadNumber(io_service_t i_Interface, CFStringRef i_Key, std::int64_t* o_pValue)
{
    CHolder<CCfTypeTraits> Value;
    Value.Attach(CopyProperty(i_Interface, i_Key));
    return Value != nullptr && CFGetTypeID(Value) == CFNumberGetTypeID() &&
           CFNumberGetValue(static_cast<CFNumberRef>(static_cast<CFTypeRef>(Value)),
                            kCFNumberSInt64Type, o_pValue);
}

void ReadString(io_service_t i_Interface, CFStringRef i_Key, std::optional<std::string>* o_pText)
{
    CHolder<CCfTypeTraits> Value;
    Value.Attach(CopyProperty(i_Interface, i_Key));
    if (Value == nullptr || CFGetTypeID(Value) != CFStringGetTypeID())
        return;
    const CFStringRef String = static_cast<CFStringRef>(static_cast<CFTypeRef>(Value));
    const CFIndex Size =
        CFStringGetMaximumSizeForEncoding(CFStringGetLength(String), kCFStringEncodingUTF8) + 1;
    std::string Text(static_cast<std::size_t>(Size), '\0');
    if (!CFStringGetCString(String, &Text[0], Size, kCFStringEncodingUTF8))
        return;
    Text.resize(Text.find('\0'));
    *o_pText = Text;
}

}  // namespace

CUsbDeviceDescription ReadUsbDeviceDescription(io_service_t i_Interface)
{
    CUsbDeviceDescription Description;
    std::int64_t Number = 0;
    if (ReadNumber(i_Interface, CFSTR("idVendor"), &Number))
        Description.m_VendorId = static_cast<std::uint16_t>(Number);
    if (ReadNumber(i_Interface, CFSTR("idProduct"), &Number))
        Description.m_ProductId = static_cast<std::uint16_t>(Number);
    if (ReadNumber(i_Interface, CFSTR("locationID"), &Number)) {
        char Location[16];
        std::snprintf(Location, sizeof Location, "0x%08x", static_cast<unsigned>(Number));
        Description.m_Location = Location;
    }
    ReadString(i_Interface, CFSTR("USB Vendor Name"), &Description.m_Manufacturer);
    ReadString(i_Interface, CFSTR("USB Product Name"), &Description.m_Product);
    ReadString(i_Interface, CFSTR("USB Serial Number"), &Description.m_SerialNumber);
    return Description;
}
