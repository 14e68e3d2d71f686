// The fixture of the Linux back end's own tests: the conformance suite's,
// over the harness's bus (a manager made by the back end's factory over
// libusb over the usbfs emulation), with the emulation itself for what only
// it can tell (kernel drivers, addresses, nodes that may not be opened). Its
// TearDown requires everything given back to the emulated kernel (files,
// claims, URBs, drivers) and no thread left.
#pragma once

#include <cstddef>

#include "devices/Behaviours.h"
#include "tests/conformance/ConformanceTest.h"
#include "tests/linux/usbfs/EmulatedBus.h"

namespace linuxbackend {

using namespace std::chrono_literals;
using conformance::Exchange;
using conformance::Pipe;
using testsupport::Bytes;
using testsupport::Packets;

// A model of the device table's row: interface 0 with interrupt IN 0x81 and
// OUT 0x02 of 64 bytes, a HID interface unless told otherwise.
devices::Description supportedDevice(std::size_t row = 0,
                                     devices::InterfaceClass interfaceClass = devices::InterfaceClass::Hid);

class LinuxBackendTest : public conformance::ConformanceTest {
protected:
    usbfs::EmulatedBus& emulation = usbfs::EmulatedBus::instance();
};

}  // namespace linuxbackend
