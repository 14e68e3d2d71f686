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

class LinuxTestBus final : public TestBus {
public:
    LinuxTestBus() : bus_(usbfs::EmulatedBus::instance()) { bus_.reset(); }

    ~LinuxTestBus() override { bus_.reset(); }

    std::unique_ptr<AIoPipeManager> createManager() override
    {
        return std::unique_ptr<AIoPipeManager>(CreatePlatformIoPipeManager());
    }

    DeviceHandle plug(const devices::Description& device, std::shared_ptr<devices::Behaviour> behaviour) override
    {
        return bus_.plug(device, std::move(behaviour));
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
