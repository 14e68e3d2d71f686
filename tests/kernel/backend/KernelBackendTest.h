// The fixture of the Linux back end's own tests on the real kernel: the
// conformance suite's, over the kernel harness's bus (a manager made by the
// back end's factory over libusb over the kernel's USB stack, gadget devices
// on dummy_hcd), with the gadgets themselves for what only they can tell
// (the kernel driver of an interface) or do (f_hid). Its TearDown requires
// every interface given back: no claim left, usbhid bound again.
#pragma once

#include <cstddef>

#include "devices/Behaviours.h"
#include "tests/conformance/ConformanceTest.h"
#include "tests/kernel/harness/KernelTestBus.h"

namespace kernelbackend {

using namespace std::chrono_literals;
using conformance::DeviceHandle;
using conformance::Pipe;
using gadget::GadgetDevice;
using testsupport::Bytes;
using testsupport::Packets;

// A time limit that only a hang exceeds: the guest's processors are emulated.
constexpr std::int32_t kLimitMilliseconds = 20000;

// A model of the device table's row: interface 0 with interrupt IN 1 and
// OUT 2 of 64 bytes, a HID interface unless told otherwise.
devices::Description supportedDevice(std::size_t row = 0,
                                     devices::InterfaceClass interfaceClass = devices::InterfaceClass::Hid);

class KernelBackendTest : public conformance::ConformanceTest {
protected:
    conformance::KernelTestBus& gadgets() { return dynamic_cast<conformance::KernelTestBus&>(*bus); }
};

}  // namespace kernelbackend
