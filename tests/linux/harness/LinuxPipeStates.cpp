// The states of a pipe that only the Linux back end brings about, for the
// matrix of the conformance suite. A pipe's poll returns once it has a packet,
// so its ring fills only while some other call handles libusb's events: here
// another pipe's polls do.
#include <chrono>

#include "tests/conformance/PipeStates.h"
#include "tests/linux/usbfs/EmulatedBus.h"

namespace conformance {

std::vector<PipeState> BackEndPipeStates()
{
    // The ring of 1000 packets is full and the device holds 100 more.
    return {{"RingFull", silent,
             [](ConformanceTest& t) {
                 ASSERT_TRUE(t.pipe->StartContinuousRead());
                 t.sendNumbered(t.device, t.pipe, 0, 1100);
                 DeviceHandle otherDevice = -1;
                 const Pipe other = t.plugAndOpen(describe(interruptShape(1)), silent(), &otherDevice);
                 ASSERT_NE(other.Get(), nullptr);
                 ASSERT_TRUE(other->StartContinuousRead());
                 usbfs::EmulatedBus& emulation = usbfs::EmulatedBus::instance();
                 const auto end = std::chrono::steady_clock::now() + 5s;
                 while (emulation.queuedInputReports(t.device) > 100 && std::chrono::steady_clock::now() < end)
                     EXPECT_FALSE(t.poll(other));
                 EXPECT_EQ(emulation.queuedInputReports(t.device), 100u) << "the full ring asks for no more";
                 EXPECT_TRUE(other->StopContinuousRead());
                 t.bus->unplug(otherDevice);
             },
             false, true, 0, 1000}};
}

}  // namespace conformance
