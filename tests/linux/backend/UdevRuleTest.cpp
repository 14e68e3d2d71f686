// The udev rule the build writes beside the library: one line per row of the
// device table, tagging the device for the logged-in user.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "common/SupportedUsbDevices.h"

namespace linuxbackend {
namespace {

TEST(UdevRuleTest, TagsEverySupportedDeviceAndNothingElse)
{
    std::ifstream file(NATIVEIOPIPE_UDEV_RULES);
    ASSERT_TRUE(file) << NATIVEIOPIPE_UDEV_RULES;
    std::vector<std::string> rules;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line[0] != '#')
            rules.push_back(line);
    }
    ASSERT_EQ(rules.size(), std::size(g_SupportedUsbDevices));
    for (std::size_t row = 0; row < rules.size(); ++row) {
        char expected[160];
        std::snprintf(expected, sizeof expected,
                      "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"%04x\", "
                      "ATTR{idProduct}==\"%04x\", TAG+=\"uaccess\"",
                      g_SupportedUsbDevices[row].m_VendorId, g_SupportedUsbDevices[row].m_ProductId);
        EXPECT_EQ(rules[row], expected);
    }
}

}  // namespace
}  // namespace linuxbackend
