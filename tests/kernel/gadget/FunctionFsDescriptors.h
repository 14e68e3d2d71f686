// What a FunctionFS function writes to its ep0 before the gadget may bind:
// the interface's descriptors, at full and at high speed, and its strings.
// Endpoints are numbered in order (the first is endpoint 1), so that a
// FunctionFS endpoint file epN is the interface's Nth endpoint.
#pragma once

#include "tests/kernel/gadget/Description.h"

namespace gadget {

Bytes functionFsDescriptors(const InterfaceDescription& interface);
Bytes functionFsStrings(const InterfaceDescription& interface);

// The HID class descriptor of an interface with this report descriptor.
Bytes hidDescriptor(const Bytes& reportDescriptor);

}  // namespace gadget
