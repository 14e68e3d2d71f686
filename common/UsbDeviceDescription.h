// CUsbDeviceDescription: what a supported device says about itself and where
// it is plugged in, so that an application can name it to its user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct CUsbDeviceDescription {
    std::uint16_t m_VendorId = 0;
    std::uint16_t m_ProductId = 0;
    // In UTF-8; unset when the device has none, or when the platform gives it
    // only to a client that may open the device and this one may not.
    std::optional<std::string> m_Manufacturer;
    std::optional<std::string> m_Product;
    std::optional<std::string> m_SerialNumber;
    // Where the device is plugged in, in the platform's own notation, the
    // same for as long as it stays in the same port; empty if unknown.
    std::string m_Location;
};
