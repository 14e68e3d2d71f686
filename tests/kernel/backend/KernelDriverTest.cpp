// The kernel driver of the pipe's interface, on the real kernel: a pipe
// takes the interface from usbhid and gives it back when it goes; a process
// that exits holding it leaves it with no driver at all, and the next
// process gets its pipe and, when that goes, gives usbhid the interface.
#include <spawn.h>
#include <sys/wait.h>

#include <ostream>
#include <string>

#include "devices/Behaviours.h"
#include "tests/kernel/backend/KernelBackendTest.h"
#include "tests/support/Reports.h"

extern char** environ;

namespace kernelbackend {
namespace {

struct DriverCase {
    const char* name;
    devices::InterfaceClass interfaceClass;
    GadgetDevice::HidFunction hid;
    const char* driverWhenPlugged;
};

void PrintTo(const DriverCase& c, std::ostream* os)
{
    *os << c.name;
}

class KernelDriverTest : public KernelBackendTest, public ::testing::WithParamInterface<DriverCase> {
protected:
    GadgetDevice& plugEcho(const DriverCase& c)
    {
        device = gadgets().plug(supportedDevice(0, c.interfaceClass), devices::echo(devices::Duration::zero()), c.hid);
        return gadgets().at(device);
    }

    void expectEcho(const Pipe& target)
    {
        const Packets write({testsupport::report(64, 1)});
        const Packets read(1, 64);
        EXPECT_TRUE(exchange(target, write, read, kLimitMilliseconds).result);
        EXPECT_EQ(read.contents(0), write.contents(0));
    }
};

TEST_P(KernelDriverTest, PipeHoldsTheInterfaceAndGivesItBackToItsDriver)
{
    const DriverCase& c = GetParam();
    GadgetDevice& gadget = plugEcho(c);
    EXPECT_EQ(gadget.hostInterfaceDriver(0), c.driverWhenPlugged);

    std::vector<Pipe> pipes = enumerate();
    ASSERT_EQ(pipes.size(), 1u);
    EXPECT_EQ(gadget.hostInterfaceDriver(0), "usbfs");
    expectEcho(pipes[0]);

    // The last handle goes: the interface is released, and libusb gives it
    // back to the driver it took it from.
    manager->RemoveIoPipe(pipes[0].Get());
    pipes.clear();
    EXPECT_EQ(gadget.hostInterfaceDriver(0), c.driverWhenPlugged);

    // The next pipe takes it again.
    pipes = enumerate();
    ASSERT_EQ(pipes.size(), 1u);
    EXPECT_EQ(gadget.hostInterfaceDriver(0), "usbfs");
    expectEcho(pipes[0]);
}

TEST_P(KernelDriverTest, ProcessThatExitsHoldingThePipeLeavesTheInterfaceWithoutADriver)
{
    const DriverCase& c = GetParam();
    GadgetDevice& gadget = plugEcho(c);

    // Another application enumerates and exits without ending its pipe: the
    // kernel releases the claim and binds no driver again.
    pid_t child = 0;
    char* const arguments[] = {const_cast<char*>(NATIVEIOPIPE_CLAIM_AND_EXIT), nullptr};
    ASSERT_EQ(::posix_spawn(&child, NATIVEIOPIPE_CLAIM_AND_EXIT, nullptr, nullptr, arguments, environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other application found no pipe";
    EXPECT_EQ(gadget.hostInterfaceDriver(0), "");

    // This one still gets the device, and its release binds the kernel's
    // driver again: libusb connects the interface to whichever matches.
    std::vector<Pipe> pipes = enumerate();
    ASSERT_EQ(pipes.size(), 1u);
    expectEcho(pipes[0]);
    manager->RemoveIoPipe(pipes[0].Get());
    pipes.clear();
    EXPECT_EQ(gadget.hostInterfaceDriver(0), c.driverWhenPlugged);
}

INSTANTIATE_TEST_SUITE_P(
    Interfaces, KernelDriverTest,
    ::testing::Values(
        DriverCase{"FunctionFsHid", devices::InterfaceClass::Hid, GadgetDevice::HidFunction::FunctionFs, "usbhid"},
        DriverCase{"KernelHid", devices::InterfaceClass::Hid, GadgetDevice::HidFunction::KernelHid, "usbhid"},
        DriverCase{"Vendor", devices::InterfaceClass::Vendor, GadgetDevice::HidFunction::FunctionFs, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kernelbackend
