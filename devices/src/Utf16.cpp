#include "Utf16.h"

#include <stdexcept>

namespace devices {

std::u16string toUtf16(const std::string& text, const char* what)
{
    const auto invalid = [what] { return std::invalid_argument(std::string(what) + " is not valid UTF-8"); };
    std::u16string units;
    for (std::size_t index = 0; index < text.size();) {
        const auto lead = static_cast<unsigned char>(text[index]);
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                                   : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || index + length > text.size()) throw invalid();
        char32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t next = 1; next < length; ++next) {
            const auto continuation = static_cast<unsigned char>(text[index + next]);
            if ((continuation >> 6) != 0x2) throw invalid();
            point = point << 6 | (continuation & 0x3F);
        }
        // Overlong forms, surrogates and points beyond Unicode are not UTF-8.
        static const char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < kSmallest[length] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) throw invalid();
        if (point < 0x10000) {
            units.push_back(static_cast<char16_t>(point));
        } else {
            point -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
        }
        index += length;
    }
    return units;
}

}  // namespace devices
