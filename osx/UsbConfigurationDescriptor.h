// The endpoints of an interface, read from a configuration descriptor as the
// device sent it: how the HID route learns the report sizes, since the HID
// driver holds the interface and its pipes cannot be asked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/PipeEndpoints.h"

// Adds to io_rChoice each endpoint of alternate setting 0 of interface
// i_InterfaceNumber in the block of i_Size bytes, in the order the block
// lists them; an endpoint's address is its bEndpointAddress. False, adding
// nothing, when the block is malformed or has no such interface.
bool AddInterfaceEndpoints(const std::uint8_t* i_pBlock, std::size_t i_Size, std::uint8_t i_InterfaceNumber,
                           CPipeEndpointChoice& io_rChoice);
