// The device table: the USB vendor and product identifiers of the supported
// device models, row by row, and the one interface of such a device that gets
// a pipe. Every back end matches against it.
//
// Both rows are placeholders of our own. Their vendor identifiers, 0xFFF0 and
// 0xFFF1, lie at the top of the 16-bit range, which the USB Implementers Forum
// has not assigned to any maker; they must be replaced by the real models'
// identifiers before the library is shipped.
#pragma once

#include <iterator>

struct CUsbDeviceId {
    int m_VendorId;
    int m_ProductId;
};

// One row per line, in this form: the build extracts the rows for the Java
// tests, the example and the udev rule.
inline constexpr CUsbDeviceId g_SupportedUsbDevices[] = {
    {0xFFF0, 0x0001},
    {0xFFF1, 0x0002},
};

static_assert(std::size(g_SupportedUsbDevices) == 2,
              "the device table has exactly two rows, indexed 0 and 1");

// The interface of a supported device that gets a pipe: interface 0 of
// configuration 1.
inline constexpr int g_SupportedConfigurationValue = 1;
inline constexpr int g_SupportedInterfaceNumber = 0;

// Whether a device with these identifiers is a row of the table.
constexpr bool IsSupportedUsbDevice(int i_VendorId, int i_ProductId)
{
    for (const CUsbDeviceId& rRow : g_SupportedUsbDevices) {
        if (rRow.m_VendorId == i_VendorId && rRow.m_ProductId == i_ProductId)
            return true;
    }
    return false;
}
