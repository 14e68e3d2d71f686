#include "tests/kernel/gadget/Description.h"

namespace gadget {

Bytes vendorReportDescriptor(std::uint8_t length)
{
    return {
        0x06, 0x00, 0xFF,  // Usage Page (vendor defined 0xFF00)
        0x09, 0x01,        // Usage (1)
        0xA1, 0x01,        // Collection (application)
        0x15, 0x00,        //   Logical Minimum (0)
        0x26, 0xFF, 0x00,  //   Logical Maximum (255)
        0x75, 0x08,        //   Report Size (8 bits)
        0x95, length,      //   Report Count
        0x09, 0x01,        //   Usage (1)
        0x81, 0x02,        //   Input (data, variable, absolute)
        0x95, length,      //   Report Count
        0x09, 0x01,        //   Usage (1)
        0x91, 0x02,        //   Output (data, variable, absolute)
        0xC0,              // End Collection
    };
}

}  // namespace gadget
