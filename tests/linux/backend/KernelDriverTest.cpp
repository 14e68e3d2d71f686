// The kernel driver of the pipe's interface: a pipe takes the interface from
// the driver the kernel bound to it, and gives it back when it goes.
#include <ostream>
#include <string>

#include "tests/linux/backend/LinuxBackendTest.h"
#include "tests/support/Reports.h"

namespace linuxbackend {
namespace {

struct DriverCase {
    const char* name;
    devices::InterfaceClass interfaceClass;
    const char* driverWhenPlugged;
};

void PrintTo(const DriverCase& c, std::ostream* os) { *os << c.name; }

class KernelDriverTest : public LinuxBackendTest, public ::testing::WithParamInterface<DriverCase> {};

TEST_P(KernelDriverTest, PipeHoldsTheInterfaceAndGivesItBackToItsDriver)
{
    const DriverCase& c = GetParam();
    device = bus->plug(supportedDevice(0, c.interfaceClass), devices::echo(0ms));
    EXPECT_EQ(emulation.kernelDriver(device, 0), c.driverWhenPlugged);

    std::vector<Pipe> pipes = enumerate();
    ASSERT_EQ(pipes.size(), 1u);
    EXPECT_EQ(emulation.kernelDriver(device, 0), "usbfs");
    const Packets write({testsupport::report(64, 1)});
    const Packets read(1, 64);
    EXPECT_TRUE(exchange(pipes[0], write, read, 0).result);
    EXPECT_EQ(read.contents(0), write.contents(0));

    // The last handle goes: the interface is released, and libusb gives it
    // back to the driver it took it from.
    manager->RemoveIoPipe(pipes[0].Get());
    pipes.clear();
    EXPECT_EQ(emulation.kernelDriver(device, 0), c.driverWhenPlugged);

    // The next pipe takes it again.
    pipes = enumerate();
    ASSERT_EQ(pipes.size(), 1u);
    EXPECT_EQ(emulation.kernelDriver(device, 0), "usbfs");
    EXPECT_TRUE(exchange(pipes[0], write, read, 0).result);
}

INSTANTIATE_TEST_SUITE_P(Interfaces, KernelDriverTest,
                         ::testing::Values(DriverCase{"HidInterface", devices::InterfaceClass::Hid, "usbhid"},
                                           DriverCase{"VendorInterface", devices::InterfaceClass::Vendor, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace linuxbackend
