#include "osx/UsbConfigurationDescriptor.h"

#include <vector>

namespace {

// Descriptor types and the fields read, by their offsets (USB 2.0, 9.6).
const std::uint8_t g_InterfaceDescriptor = 4;
const std::uint8_t g_EndpointDescriptor = 5;
const std::size_t g_InterfaceDescriptorSize = 9;
const std::size_t g_EndpointDescriptorSize = 7;
const std::uint8_t g_TransferTypeMask = 0x03;
const std::uint8_t g_InterruptTransfer = 0x03;
const std::uint8_t g_DirectionIn = 0x80;
// wMaxPacketSize: the packet size in bits 0 to 10, extra transactions above.
const std::uint16_t g_PacketSizeMask = 0x07FF;

EUsbEndpointKind GetEndpointKind(std::uint8_t i_Address, std::uint8_t i_Attributes)
{
    if ((i_Attributes & g_TransferTypeMask) != g_InterruptTransfer)
        return USB_ENDPOINT_OTHER;
    return (i_Address & g_DirectionIn) != 0 ? USB_ENDPOINT_INTERRUPT_IN : USB_ENDPOINT_INTERRUPT_OUT;
}

}  // namespace

bool AddInterfaceEndpoints(const std::uint8_t* i_pBlock, std::size_t i_Size, std::uint8_t i_InterfaceNumber,
                           CPipeEndpointChoice& io_rChoice)
{
    std::vector<CUsbEndpoint> Endpoints;
    bool IsInInterface = false;
    bool Found = false;
    for (std::size_t Offset = 0; Offset < i_Size;) {
        const std::size_t Length = i_pBlock[Offset];
        if (Length < 2 || Length > i_Size - Offset)
            return false;
        const std::uint8_t* pDescriptor = i_pBlock + Offset;
        const std::uint8_t Type = pDescriptor[1];
        if (Type == g_InterfaceDescriptor) {
            if (Length < g_InterfaceDescriptorSize)
                return false;
            IsInInterface = pDescriptor[2] == i_InterfaceNumber && pDescriptor[3] == 0;
            Found = Found || IsInInterface;
        } else if (Type == g_EndpointDescriptor && IsInInterface) {
            if (Length < g_EndpointDescriptorSize)
                return false;
            const std::uint16_t MaxPacketSize =
                static_cast<std::uint16_t>(pDescriptor[4] | pDescriptor[5] << 8) & g_PacketSizeMask;
            Endpoints.push_back(
                CUsbEndpoint{GetEndpointKind(pDescriptor[2], pDescriptor[3]), pDescriptor[2], MaxPacketSize});
        }
        Offset += Length;
    }
    if (!Found)
        return false;
    for (const CUsbEndpoint& rEndpoint : Endpoints)
        io_rChoice.Add(rEndpoint);
    return true;
}
