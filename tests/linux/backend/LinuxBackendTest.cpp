#include "tests/linux/backend/LinuxBackendTest.h"

#include <algorithm>

#include "common/IoPipeManagerFactory.h"
#include "common/SupportedUsbDevices.h"
#include "tests/support/Reports.h"

namespace linuxbackend {

devices::Description supportedDevice(std::size_t row, devices::InterfaceClass interfaceClass)
{
    devices::Description device;
    device.name = "supported";
    device.vendorId = static_cast<std::uint16_t>(g_SupportedUsbDevices[row].m_VendorId);
    device.productId = static_cast<std::uint16_t>(g_SupportedUsbDevices[row].m_ProductId);
    device.interfaces = {{0, {devices::interruptIn(1, 64), devices::interruptOut(2, 64)}, interfaceClass}};
    return device;
}

std::shared_ptr<devices::Behaviour> streaming(std::chrono::microseconds interval, std::uint64_t count)
{
    return devices::stream(interval, 64, count);
}

void LinuxBackendTest::SetUp()
{
    bus.reset();
    manager.reset(CreatePlatformIoPipeManager());
    ASSERT_NE(manager, nullptr);
}

void LinuxBackendTest::TearDown()
{
    manager.reset();
    EXPECT_EQ(bus.leftovers(), "");
    EXPECT_EQ(bus.threadLeftovers(), "");
    bus.reset();
}

std::vector<Pipe> LinuxBackendTest::enumerate()
{
    manager->UpdateIoPipes();
    return manager->GetIoPipes();
}

Pipe LinuxBackendTest::plugAndOpen(const devices::Description& device,
                                   std::shared_ptr<devices::Behaviour> behaviour, usbfs::DeviceId* o_device)
{
    const std::vector<Pipe> before = enumerate();
    *o_device = bus.plug(device, std::move(behaviour));
    for (const Pipe& candidate : enumerate()) {
        const bool isNew = std::none_of(before.begin(), before.end(),
                                        [&](const Pipe& old) { return old.Get() == candidate.Get(); });
        if (isNew)
            return candidate;
    }
    ADD_FAILURE() << "the plugged device brought no pipe";
    return Pipe();
}

bool LinuxBackendTest::exchange(const Pipe& target, const Packets& write, const Packets& read,
                                std::int32_t timeoutOverride)
{
    std::int32_t count = -1;
    const bool result =
        target->WriteReadMultiplePackets(write.list(), read.list(), &count, timeoutOverride);
    EXPECT_EQ(count, result ? static_cast<std::int32_t>(read.count()) : 0);
    EXPECT_TRUE(read.guardsIntact());
    return result;
}

std::vector<std::uint32_t> LinuxBackendTest::take(const Pipe& target)
{
    const Packets packet(1, static_cast<std::size_t>(target->GetInputReportSize()));
    std::vector<std::uint32_t> numbers;
    while (target->ContinuousRead(packet.data(0)))
        numbers.push_back(testsupport::numberOf(packet.data(0)));
    EXPECT_TRUE(packet.guardsIntact());
    return numbers;
}

}  // namespace linuxbackend
