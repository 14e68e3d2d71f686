// The fixture of the Linux back end's own tests on the real kernel: a
// manager made by the back end's factory over libusb over the kernel's USB
// stack, gadget devices of the supported models, and a TearDown that
// requires every interface given back (no claim left, usbhid bound again).
// Waits are generous: the guest's processors are emulated.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/IoPipeManager.h"
#include "gadget/GadgetBus.h"
#include "tests/support/Packets.h"

namespace kernelbackend {

using namespace std::chrono_literals;
using Pipe = NVexmoorPointer::CSimpleRefPtr<AIoPipe>;
using gadget::GadgetDevice;
using testsupport::Bytes;
using testsupport::Packets;

// How long a stream may go without a packet while its device still sends,
// and how long the host may take to show what a device did.
constexpr auto kInputGap = 2s;
constexpr auto kPatience = 30s;

// Whether `condition` holds within kPatience.
bool eventually(const std::function<bool()>& condition);

// A model of the device table's row: interface 0 with interrupt IN 1 and
// OUT 2 of 64 bytes, a HID interface unless told otherwise.
devices::Description supportedDevice(std::size_t row = 0,
                                     devices::InterfaceClass interfaceClass = devices::InterfaceClass::Hid);

class KernelBackendTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::vector<Pipe> enumerate();
    // Plugs a device and enumerates; the one new pipe, or an empty handle.
    Pipe plugAndOpen(const devices::Description& description, std::shared_ptr<devices::Behaviour> behaviour,
                     GadgetDevice** o_device,
                     GadgetDevice::HidFunction hid = GadgetDevice::HidFunction::FunctionFs);
    bool exchange(const Pipe& target, const Packets& write, const Packets& read, std::int32_t timeoutOverride);
    // Takes packets until none has come for kInputGap; their sequence numbers.
    std::vector<std::uint32_t> take(const Pipe& target, std::size_t limit = 10000);

    gadget::GadgetBus bus;
    std::unique_ptr<AIoPipeManager> manager;
};

}  // namespace kernelbackend
