// A supported device the user may not open (no udev rule): it gets no pipe,
// and the debug trace says so once, with what to do about it.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "tests/linux/backend/LinuxBackendTest.h"

namespace linuxbackend {
namespace {

// This thread, root or not, opens files as a user without the right to
// override their permissions, for as long as the object lives.
class WithoutPermissionOverride {
public:
    WithoutPermissionOverride()
    {
        header_ = {_LINUX_CAPABILITY_VERSION_3, 0};
        EXPECT_EQ(syscall(SYS_capget, &header_, saved_), 0);
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH));
        EXPECT_EQ(syscall(SYS_capset, &header_, lowered), 0);
    }
    ~WithoutPermissionOverride() { syscall(SYS_capset, &header_, saved_); }

    WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
    WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
};

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

std::string addressText(unsigned address)
{
    return "(bus 1, address " + std::to_string(address) + ")";
}

class AccessDeniedTest : public LinuxBackendTest {
protected:
    // The trace written while enumerating twice as a user without the rule.
    std::string enumerateTwiceWithoutPermission(std::size_t* o_numPipes)
    {
        WithoutPermissionOverride user;
        ::testing::internal::CaptureStdout();
        enumerate();
        *o_numPipes = enumerate().size();
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(AccessDeniedTest, DeniedDeviceGetsNoPipeAndOneTraceLineNamingItAndTheFix)
{
    const devices::Description denied = supportedDevice();
    const usbfs::DeviceId deniedDevice = emulation.plug(denied, devices::silent(), usbfs::NodeAccess::Denied);
    bus->plug(supportedDevice(1), devices::silent());

    std::size_t numPipes = 0;
    const std::vector<std::string> lines = linesOf(enumerateTwiceWithoutPermission(&numPipes));
    EXPECT_EQ(numPipes, 1u) << "the device that may be opened still gets its pipe";
    ASSERT_EQ(lines.size(), 1u) << "one line while the device stays plugged in";
    char identifiers[16];
    std::snprintf(identifiers, sizeof identifiers, "%04x:%04x", denied.vendorId, denied.productId);
    EXPECT_NE(lines[0].find(identifiers), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(addressText(emulation.addressOf(deniedDevice))), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("70-nativeiopipe.rules"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("/etc/udev/rules.d"), std::string::npos) << lines[0];

    // Plugged in again, it is a new device, told about again.
    bus->unplug(deniedDevice);
    const usbfs::DeviceId again = emulation.plug(denied, devices::silent(), usbfs::NodeAccess::Denied);
    const std::vector<std::string> linesAgain = linesOf(enumerateTwiceWithoutPermission(&numPipes));
    ASSERT_EQ(linesAgain.size(), 1u);
    EXPECT_NE(linesAgain[0].find(addressText(emulation.addressOf(again))), std::string::npos) << linesAgain[0];
}

}  // namespace
}  // namespace linuxbackend
