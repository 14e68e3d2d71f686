/*
 * Builds a device description from the conformance suite's interrupt shape for the row, changing
 * only the first interface's class.
 */
#include "tests/linux/backend/LinuxBackendTest.h"

namespace linuxbackend {

devices::Description supportedDevice(std::size_t row, devices::InterfaceClass interfaceClass)
{
    devices::Description device = conformance::describe(conformance::interruptShape(row));
    device.interfaces.at(0).interfaceClass = interfaceClass;
    return device;
}

}  // namespace linuxbackend
