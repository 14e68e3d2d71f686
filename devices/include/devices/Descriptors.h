// The standard USB descriptors of a description, as the device answers
// GET_DESCRIPTOR and as Linux exposes them in sysfs.
#pragma once

#include <cstdint>

#include "devices/Behaviour.h"
#include "devices/Description.h"

#pragma GCC visibility push(default)

namespace devices {

// The string indexes the device descriptor names; 0 where the device has no
// such string.
constexpr std::uint8_t kManufacturerString = 1;
constexpr std::uint8_t kProductString = 2;
constexpr std::uint8_t kSerialNumberString = 3;
// The one language of the strings: US English.
constexpr std::uint16_t kLanguageId = 0x0409;

Bytes deviceDescriptor(const Description& description);
// The configuration, interface, HID (for HID interfaces) and endpoint
// descriptors, as one block.
Bytes configurationDescriptor(const Description& description);
// String descriptor `index`, in UTF-16LE; index 0 lists the languages. Empty
// if the device has no such string.
Bytes stringDescriptor(const Description& description, std::uint8_t index);

}  // namespace devices

#pragma GCC visibility pop
