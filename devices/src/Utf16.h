// UTF-8 to UTF-16, for string descriptors.
#pragma once

#include <string>

namespace devices {

// Throws std::invalid_argument, naming `what`, unless `text` is valid UTF-8.
std::u16string toUtf16(const std::string& text, const char* what);

}  // namespace devices
