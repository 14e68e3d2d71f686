#include "common/PipeEndpoints.h"

namespace {

std::int32_t ChooseInputReportSize(bool i_IsControlOut, std::int32_t i_OutputReportSize,
                                   std::int32_t i_InPacketSize)
{
    return i_IsControlOut && i_OutputReportSize == 8 && i_InPacketSize == 64 ? 16 : i_InPacketSize;
}

}  // namespace

CPipeEndpointChoice::CPipeEndpointChoice() : m_Chosen(), m_HasIn(false), m_HasOut(false) {}

void CPipeEndpointChoice::Add(const CUsbEndpoint& i_rEndpoint)
{
    switch (i_rEndpoint.m_Kind) {
    case USB_ENDPOINT_INTERRUPT_IN:
        m_Chosen.m_InAddress = i_rEndpoint.m_Address;
        m_Chosen.m_InputReportSize = i_rEndpoint.m_MaxPacketSize;
        m_HasIn = true;
        break;
    case USB_ENDPOINT_DEFAULT_CONTROL:
    case USB_ENDPOINT_INTERRUPT_OUT: {
        // The control pipe carries output only while nothing else does.
        const bool IsControl = i_rEndpoint.m_Kind == USB_ENDPOINT_DEFAULT_CONTROL;
        if (IsControl && m_HasOut)
            break;
        m_Chosen.m_IsControlOut = IsControl;
        m_Chosen.m_OutAddress = i_rEndpoint.m_Address;
        m_Chosen.m_OutputReportSize = i_rEndpoint.m_MaxPacketSize;
        m_HasOut = true;
        break;
    }
    case USB_ENDPOINT_OTHER:
        break;
    }
}

bool CPipeEndpointChoice::Get(CPipeEndpoints* o_pEndpoints) const
{
    if (!m_HasIn || !m_HasOut)
        return false;
    *o_pEndpoints = m_Chosen;
    o_pEndpoints->m_InputReportSize = ChooseInputReportSize(
        m_Chosen.m_IsControlOut, m_Chosen.m_OutputReportSize, m_Chosen.m_InputReportSize);
    return true;
}
