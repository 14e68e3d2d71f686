// The fixture of the Linux back end's own tests: a manager made by the back
// end's factory over libusb over the usbfs emulation, devices of the first
// supported model, and a TearDown that requires everything given back to the
// emulated kernel (files, claims, URBs, drivers) and no thread left.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/IoPipeManager.h"
#include "devices/Behaviours.h"
#include "tests/linux/usbfs/EmulatedBus.h"
#include "tests/support/Packets.h"

namespace linuxbackend {

using namespace std::chrono_literals;
using Pipe = NVexmoorPointer::CSimpleRefPtr<AIoPipe>;
using testsupport::Bytes;
using testsupport::Packets;

// A model of the device table's row: interface 0 with interrupt IN 0x81 and
// OUT 0x02 of 64 bytes, a HID interface unless told otherwise.
devices::Description supportedDevice(std::size_t row = 0,
                                     devices::InterfaceClass interfaceClass = devices::InterfaceClass::Hid);
// 64-byte stream reports every `interval`, `count` in all (0: without end).
std::shared_ptr<devices::Behaviour> streaming(std::chrono::microseconds interval, std::uint64_t count = 0);

class LinuxBackendTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::vector<Pipe> enumerate();
    // Plugs a device and enumerates; the one new pipe, or an empty handle.
    Pipe plugAndOpen(const devices::Description& device, std::shared_ptr<devices::Behaviour> behaviour,
                     usbfs::DeviceId* o_device);
    bool exchange(const Pipe& target, const Packets& write, const Packets& read,
                  std::int32_t timeoutOverride);
    // Takes packets until a poll finds none; their sequence numbers.
    std::vector<std::uint32_t> take(const Pipe& target);

    usbfs::EmulatedBus& bus = usbfs::EmulatedBus::instance();
    std::unique_ptr<AIoPipeManager> manager;
};

}  // namespace linuxbackend
