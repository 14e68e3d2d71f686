#include "tests/kernel/backend/KernelBackendTest.h"

#include "common/SupportedUsbDevices.h"

namespace kernelbackend {

devices::Description supportedDevice(std::size_t row, devices::InterfaceClass interfaceClass)
{
    devices::Description device;
    device.name = "supported";
    device.vendorId = static_cast<std::uint16_t>(g_SupportedUsbDevices[row].m_VendorId);
    device.productId = static_cast<std::uint16_t>(g_SupportedUsbDevices[row].m_ProductId);
    device.interfaces = {{0, {devices::interruptIn(1, 64), devices::interruptOut(2, 64)}, interfaceClass}};
    return device;
}

}  // namespace kernelbackend
