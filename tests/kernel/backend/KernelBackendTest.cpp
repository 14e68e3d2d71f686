#include "tests/kernel/backend/KernelBackendTest.h"

#include <algorithm>
#include <thread>

#include "common/IoPipeManagerFactory.h"
#include "common/SupportedUsbDevices.h"
#include "tests/support/Reports.h"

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

bool eventually(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

void KernelBackendTest::SetUp()
{
    manager.reset(CreatePlatformIoPipeManager());
    ASSERT_NE(manager, nullptr);
}

void KernelBackendTest::TearDown()
{
    manager.reset();
    EXPECT_EQ(bus.leftovers(), "");
}

std::vector<Pipe> KernelBackendTest::enumerate()
{
    manager->UpdateIoPipes();
    return manager->GetIoPipes();
}

Pipe KernelBackendTest::plugAndOpen(const devices::Description& description,
                                    std::shared_ptr<devices::Behaviour> behaviour, GadgetDevice** o_device,
                                    GadgetDevice::HidFunction hid)
{
    const std::vector<Pipe> before = enumerate();
    *o_device = &bus.plug(description, std::move(behaviour), hid);
    for (const Pipe& candidate : enumerate()) {
        const bool isNew = std::none_of(before.begin(), before.end(),
                                        [&](const Pipe& old) { return old.Get() == candidate.Get(); });
        if (isNew)
            return candidate;
    }
    ADD_FAILURE() << "the plugged device brought no pipe";
    return Pipe();
}

bool KernelBackendTest::exchange(const Pipe& target, const Packets& write, const Packets& read,
                                 std::int32_t timeoutOverride)
{
    std::int32_t count = -1;
    const bool result = target->WriteReadMultiplePackets(write.list(), read.list(), &count, timeoutOverride);
    EXPECT_EQ(count, result ? static_cast<std::int32_t>(read.count()) : 0);
    EXPECT_TRUE(read.guardsIntact());
    return result;
}

std::vector<std::uint32_t> KernelBackendTest::take(const Pipe& target, std::size_t limit)
{
    const Packets packet(1, static_cast<std::size_t>(target->GetInputReportSize()));
    std::vector<std::uint32_t> numbers;
    auto lastPacket = std::chrono::steady_clock::now();
    while (numbers.size() < limit) {
        if (target->ContinuousRead(packet.data(0))) {
            numbers.push_back(testsupport::numberOf(packet.data(0)));
            lastPacket = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - lastPacket >= kInputGap) {
            break;
        }
    }
    EXPECT_TRUE(packet.guardsIntact());
    return numbers;
}

}  // namespace kernelbackend
