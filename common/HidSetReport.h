// The HID class request SET_REPORT that carries one output report on the
// default control pipe, for an interface without an interrupt OUT endpoint:
// an output report with report id 0, addressed to the supported interface.
#pragma once

#include <cstdint>

#include "common/SupportedUsbDevices.h"

// The setup fields of the request, by their USB names.
struct CHidSetReportRequest {
    std::uint8_t m_RequestType;  // bmRequestType
    std::uint8_t m_Request;      // bRequest
    std::uint16_t m_Value;       // wValue
    std::uint16_t m_Index;       // wIndex
    std::uint16_t m_Length;      // wLength
};

// The request for one output report of i_OutputReportSize bytes.
constexpr CHidSetReportRequest MakeHidSetReportRequest(std::int32_t i_OutputReportSize)
{
    const std::uint8_t HostToDeviceClassInterface = 0x21;
    const std::uint8_t SetReport = 9;
    const std::uint16_t OutputReportType = 2;
    const std::uint16_t ReportId = 0;
    return CHidSetReportRequest{HostToDeviceClassInterface, SetReport,
                                static_cast<std::uint16_t>(OutputReportType << 8 | ReportId),
                                static_cast<std::uint16_t>(g_SupportedInterfaceNumber),
                                static_cast<std::uint16_t>(i_OutputReportSize)};
}
