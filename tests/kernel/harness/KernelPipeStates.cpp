// The states of a pipe that only the Linux back end brings about, for the
// matrix of the conformance suite, on gadget devices: a pipe's poll returns
// once it has a packet, so its ring fills only while some other call handles
// libusb's events; here another pipe's polls do.
#include "tests/conformance/PipeStates.h"
#include "tests/kernel/harness/KernelTestBus.h"

namespace conformance {

std::vector<PipeState> BackEndPipeStates()
{
    // The ring of 1000 packets is full and the device has the 100 more, or
    // 99 of them.
    return {{"RingFull", silent,
             [](ConformanceTest& t) {
                 ASSERT_TRUE(t.pipe->StartContinuousRead());
                 t.sendNumbered(t.device, t.pipe, 0, 1100);
                 DeviceHandle otherDevice = -1;
                 const Pipe other = t.plugAndOpen(describe(interruptShape(1)), silent(), &otherDevice);
                 ASSERT_NE(other.Get(), nullptr);
                 ASSERT_TRUE(other->StartContinuousRead());
                 GadgetDevice& device = dynamic_cast<KernelTestBus&>(*t.bus).at(t.device);
                 const auto end = std::chrono::steady_clock::now() + 60s;
                 while (device.undeliveredInputReports() > 100 && std::chrono::steady_clock::now() < end)
                     EXPECT_FALSE(t.poll(other));
                 // One may have gone into a transfer the host had asked for
                 // already; then no more goes.
                 const std::size_t left = device.undeliveredInputReports();
                 for (int poll = 0; poll < 20; ++poll)
                     EXPECT_FALSE(t.poll(other));
                 EXPECT_EQ(device.undeliveredInputReports(), left) << "the full ring asks for no more";
                 EXPECT_TRUE(left == 99 || left == 100) << left;
                 EXPECT_TRUE(other->StopContinuousRead());
                 t.bus->unplug(otherDevice);
             },
             false, true, 0, 1000}};
}

}  // namespace conformance
