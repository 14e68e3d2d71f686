#include "linux/LibusbDeviceDescription.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace {

// Room for the longest string descriptor there can be.
const int g_MaxStringDescriptorSize = 255;
const int g_StringHeaderSize = 2;

void AppendUtf8(std::uint32_t i_CodePoint, std::string* io_pText)
{
    if (i_CodePoint < 0x80) {
        io_pText->push_back(static_cast<char>(i_CodePoint));
    } else if (i_CodePoint < 0x800) {
        io_pText->push_back(static_cast<char>(0xC0 | i_CodePoint >> 6));
        io_pText->push_back(static_cast<char>(0x80 | (i_CodePoint & 0x3F)));
    } else if (i_CodePoint < 0x10000) {
        io_pText->push_back(static_cast<char>(0xE0 | i_CodePoint >> 12));
        io_pText->push_back(static_cast<char>(0x80 | (i_CodePoint >> 6 & 0x3F)));
        io_pText->push_back(static_cast<char>(0x80 | (i_CodePoint & 0x3F)));
    } else {
        io_pText->push_back(static_cast<char>(0xF0 | i_CodePoint >> 18));
        io_pText->push_back(static_cast<char>(0x80 | (i_CodePoint >> 12 & 0x3F)));
        io_pText->push_back(static_cast<char>(0x80 | (i_CodePoint >> 6 & 0x3F)));
        io_pText->push_back(static_cast<char>(0x80 | (i_CodePoint & 0x3F)));
    }
}

// UTF-8 of the UTF-16LE text that follows a descriptor's header. A code unit
// that pairs with nothing becomes U+FFFD.
std::string GetUtf8FromUtf16(const unsigned char* i_pUnits, std::size_t i_NumUnits)
{
    std::string Text;
    for (std::size_t Index = 0; Index < i_NumUnits; ++Index) {
        std::uint32_t Unit = static_cast<std::uint32_t>(i_pUnits[2 * Index] | i_pUnits[2 * Index + 1] << 8);
        if (Unit >= 0xD800 && Unit < 0xDC00 && Index + 1 < i_NumUnits) {
            const std::uint32_t Low =
                static_cast<std::uint32_t>(i_pUnits[2 * Index + 2] | i_pUnits[2 * Index + 3] << 8);
            if (Low >= 0xDC00 && Low < 0xE000) {
                AppendUtf8(0x10000 + ((Unit - 0xD800) << 10) + (Low - 0xDC00), &Text);
                ++Index;
                continue;
            }
        }
        if (Unit >= 0xD800 && Unit < 0xE000)
            Unit = 0xFFFD;
        AppendUtf8(Unit, &Text);
    }
    return Text;
}

// The bytes of string descriptor i_Index after its header; false if the
// device answers none.
bool GetStringDescriptor(libusb_device_handle* i_pHandle, std::uint8_t i_Index,
                         std::uint16_t i_LanguageId, unsigned char* o_pData,
                         std::size_t* o_pNumBytes)
{
    const int Length = libusb_get_string_descriptor(i_pHandle, i_Index, i_LanguageId, o_pData,
                                                    g_MaxStringDescriptorSize);
    if (Length < g_StringHeaderSize || o_pData[1] != LIBUSB_DT_STRING || o_pData[0] > Length ||
        o_pData[0] < g_StringHeaderSize)
        return false;
    *o_pNumBytes = static_cast<std::size_t>(o_pData[0] - g_StringHeaderSize);
    return true;
}

}  // namespace

CUsbDeviceDescription DescribeUsbDevice(libusb_device* i_pDevice)
{
    CUsbDeviceDescription Description;
    libusb_device_descriptor Descriptor;
    if (libusb_get_device_descriptor(i_pDevice, &Descriptor) == LIBUSB_SUCCESS) {
        Description.m_VendorId = Descriptor.idVendor;
        Description.m_ProductId = Descriptor.idProduct;
    }
    // A USB tree is at most seven tiers deep.
    std::uint8_t Ports[7];
    const int NumPorts = libusb_get_port_numbers(i_pDevice, Ports, sizeof Ports);
    if (NumPorts > 0) {
        std::string Location = std::to_string(libusb_get_bus_number(i_pDevice));
        for (int Index = 0; Index < NumPorts; ++Index)
            Location += (Index == 0 ? "-" : ".") + std::to_string(Ports[Index]);
        Description.m_Location = Location;
    }
    return Description;
}

void ReadUsbDeviceStrings(libusb_device_handle* i_pHandle, CUsbDeviceDescription* io_pDescription)
{
    libusb_device_descriptor Descriptor;
    if (libusb_get_device_descriptor(libusb_get_device(i_pHandle), &Descriptor) != LIBUSB_SUCCESS)
        return;
    // String descriptor 0 lists the languages the device speaks.
    unsigned char Data[g_MaxStringDescriptorSize];
    std::size_t NumBytes = 0;
    if (!GetStringDescriptor(i_pHandle, 0, 0, Data, &NumBytes) || NumBytes < 2)
        return;
    const std::uint16_t LanguageId =
        static_cast<std::uint16_t>(Data[g_StringHeaderSize] | Data[g_StringHeaderSize + 1] << 8);
    const std::pair<std::uint8_t, std::optional<std::string>*> Strings[] = {
        {Descriptor.iManufacturer, &io_pDescription->m_Manufacturer},
        {Descriptor.iProduct, &io_pDescription->m_Product},
        {Descriptor.iSerialNumber, &io_pDescription->m_SerialNumber}};
    for (const auto& rString : Strings) {
        // Index 0 means the device has no such string.
        if (rString.first != 0 &&
            GetStringDescriptor(i_pHandle, rString.first, LanguageId, Data, &NumBytes))
            *rString.second = GetUtf8FromUtf16(Data + g_StringHeaderSize, NumBytes / 2);
    }
}
