// The test bus over devices emulated on umockdev, on the real clock: the
// manager under test is the Linux back end's, made by its factory, over
// libusb over the usbfs emulation.
#include <thread>

#include "common/IoPipeManagerFactory.h"
#include "tests/conformance/TestBus.h"
#include "tests/linux/usbfs/EmulatedBus.h"

namespace conformance {
namespace {

using namespace std::chrono_literals;

// How far a measured wait may lie beyond its limit here. libusb and the
// emulation keep real time on a machine shared with other tests, where a
// thread may wait its turn for long: a wait is still never shorter than its
// limit, and this bound only catches a hang.
constexpr Duration kTimingTolerance = 1s;

// The input report size the back end takes from the shape: 16 for a
// 64-byte IN endpoint behind an 8-byte control pipe carrying the output.
std::size_t inputReportSizeOf(const DeviceShape& shape)
{
    if (shape.route == OutputRoute::SetReport && shape.controlMaxPacketSize == 8 &&
        shape.inputMaxPacketSize == 64)
        return 16;
    return shape.inputMaxPacketSize;
}

usbfs::DeviceProfile profileOf(const DeviceShape& shape)
{
    usbfs::DeviceProfile profile;
    profile.vendorId = shape.vendorId;
    profile.productId = shape.productId;
    profile.configurationValue = shape.configurationValue;
    profile.controlMaxPacketSize = static_cast<std::uint8_t>(shape.controlMaxPacketSize);
    const std::uint8_t interfaces = shape.hasSecondInterface ? 2 : 1;
    for (std::uint8_t number = 0; number < interfaces; ++number) {
        // Endpoints 0x81 and 0x02 on interface 0, 0x83 and 0x04 on interface 1.
        const auto first = static_cast<std::uint8_t>(1 + 2 * number);
        usbfs::Interface interface;
        interface.number = number;
        if (shape.hasInterruptIn)
            interface.endpoints.push_back({static_cast<std::uint8_t>(0x80 | first), usbfs::kInterrupt,
                                           shape.inputMaxPacketSize, 1});
        if (shape.route == OutputRoute::InterruptOut)
            interface.endpoints.push_back({static_cast<std::uint8_t>(first + 1), usbfs::kInterrupt,
                                           shape.outputMaxPacketSize, 1});
        // Interface 1 comes first in the descriptors, so that a back end that
        // took any interface would take it before interface 0.
        profile.interfaces.insert(profile.interfaces.begin(), interface);
    }
    return profile;
}

usbfs::Behaviour behaviourOf(const Behaviour& behaviour, const DeviceShape& shape)
{
    usbfs::Behaviour emulated;
    emulated.latency = behaviour.latency;
    emulated.interval = behaviour.interval;
    emulated.count = behaviour.count;
    emulated.reportLength = inputReportSizeOf(shape);
    switch (behaviour.kind) {
    case Behaviour::Kind::Silent: emulated.kind = usbfs::Behaviour::Kind::Silent; break;
    case Behaviour::Kind::Echo: emulated.kind = usbfs::Behaviour::Kind::Echo; break;
    case Behaviour::Kind::Stream: emulated.kind = usbfs::Behaviour::Kind::Stream; break;
    }
    return emulated;
}

class LinuxTestBus final : public TestBus {
public:
    LinuxTestBus() : bus_(usbfs::EmulatedBus::instance()) { bus_.reset(); }

    ~LinuxTestBus() override { bus_.reset(); }

    std::unique_ptr<AIoPipeManager> createManager() override
    {
        return std::unique_ptr<AIoPipeManager>(CreatePlatformIoPipeManager());
    }

    DeviceHandle plug(const DeviceShape& shape, const Behaviour& behaviour) override
    {
        return bus_.plug(profileOf(shape), behaviourOf(behaviour, shape));
    }

    void unplug(DeviceHandle device) override { bus_.unplug(device); }
    void unplugAfter(DeviceHandle device, Duration after) override { bus_.unplugAfter(device, after); }
    void sendInput(DeviceHandle device, const Bytes& report) override { bus_.sendInput(device, report); }
    void failNextInputTransfer(DeviceHandle device) override { bus_.failNextInputTransfer(device); }
    void failOutput(DeviceHandle device, int nth) override { bus_.failOutput(device, nth); }

    std::vector<ReceivedOutput> outputsReceived(DeviceHandle device) override
    {
        return bus_.outputsReceived(device);
    }

    Duration now() override { return usbfs::Clock::now().time_since_epoch(); }
    void passTime(Duration duration) override { std::this_thread::sleep_for(duration); }
    Duration timingTolerance() override { return kTimingTolerance; }

    // libusb's event thread ends with the last context, so no thread is left.
    std::string leftovers() override { return bus_.leftovers() + bus_.threadLeftovers(); }

private:
    usbfs::EmulatedBus& bus_;
};

}  // namespace

std::unique_ptr<TestBus> CreateTestBus()
{
    return std::make_unique<LinuxTestBus>();
}

}  // namespace conformance
