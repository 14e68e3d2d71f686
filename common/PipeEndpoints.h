// Which endpoints of a supported interface a pipe uses, and the report sizes
// they fix. Input comes from an interrupt IN endpoint, which the interface
// must have. Output goes to an interrupt OUT endpoint or, without one, as HID
// SET_REPORT requests on the default control pipe (common/HidSetReport.h).
//
// The endpoints are taken in the order the platform lists them, the default
// control pipe first: it carries output until an interrupt OUT endpoint comes,
// and among several interrupt endpoints of one direction the last one wins.
// Other endpoints are ignored.
#pragma once

#include <cstdint>

// What an endpoint is to the choice.
enum EUsbEndpointKind {
    USB_ENDPOINT_DEFAULT_CONTROL,
    USB_ENDPOINT_INTERRUPT_IN,
    USB_ENDPOINT_INTERRUPT_OUT,
    // Bulk, isochronous and any other control endpoint.
    USB_ENDPOINT_OTHER
};

// One endpoint as the platform describes it; m_Address is the platform's own
// name for it (a pipe index, an endpoint address), passed through.
struct CUsbEndpoint {
    EUsbEndpointKind m_Kind;
    std::uint8_t m_Address;
    std::int32_t m_MaxPacketSize;
};

// The endpoints chosen. With m_IsControlOut the output goes as SET_REPORT
// requests on the control pipe that m_OutAddress names.
struct CPipeEndpoints {
    std::uint8_t m_InAddress;
    std::uint8_t m_OutAddress;
    bool m_IsControlOut;
    std::int32_t m_InputReportSize;
    std::int32_t m_OutputReportSize;
};

// CPipeEndpointChoice: the rules above, applied to the endpoints of one
// interface as the platform lists them.
class CPipeEndpointChoice {
public:
    CPipeEndpointChoice();

    // The next endpoint of the interface, in the platform's order.
    void Add(const CUsbEndpoint& i_rEndpoint);
    // The endpoints chosen from those added; false, writing nothing, when
    // there is no interrupt IN endpoint or nothing to carry output. The
    // input report size is the IN endpoint's, except that a device taking
    // its output over an 8-byte control pipe and announcing a 64-byte IN
    // endpoint sends 16-byte reports (all three conditions must hold).
    bool Get(CPipeEndpoints* o_pEndpoints) const;

private:
    CPipeEndpoints m_Chosen;
    bool m_HasIn;
    bool m_HasOut;
};
