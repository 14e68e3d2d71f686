// What a FunctionFS function writes to its ep0 before the gadget may bind:
// the interface's descriptors, at full and at high speed, and its strings;
// and what a HID interface answers on the control pipe about itself.
// FunctionFS numbers the endpoint files in descriptor order: epN is the
// interface's Nth endpoint, whatever address the UDC gives it.
#pragma once

#include "devices/Description.h"
#include "gadget/InterfaceTransport.h"

namespace gadget {

Bytes functionFsDescriptors(const devices::Interface& interface);
Bytes functionFsStrings();

// A vendor-defined report descriptor for a HID interface: one input report
// of its input endpoint's size and one output report of its output
// endpoint's size (of the input's without one), no report IDs.
Bytes reportDescriptor(const devices::Interface& interface);
// The HID class descriptor that announces it.
Bytes hidDescriptor(const devices::Interface& interface);

}  // namespace gadget
