// utf8.cpp -- reading UTF-8 one character at a time, leniently.
#include "archivefs/utf8.h"

namespace bootnest::archivefs {

size_t DecodeChar(std::string_view text, size_t pos, uint32_t *ch) {
    auto byte = [&](size_t k) { return static_cast<uint8_t>(text[pos + k]); };
    uint8_t lead = byte(0);
    size_t length = 0;
    uint32_t value = 0;
    uint32_t minimum = 0;
    if (lead < 0x80) {
        *ch = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        // Leads 0xC0 and 0xC1 are left out because they can only begin overlong forms, so length
        // stays 0 for them.
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    }
    // Checking the length first keeps every byte(k) read inside text.
    if (length == 0 || pos + length > text.size()) {
        *ch = lead;
        return 1;
    }
    for (size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80) {
            *ch = lead;
            return 1;
        }
        value = (value << 6) | (byte(k) & 0x3F);
    }
    // Rejects overlong forms, e.g. E0 80 80 gives value 0, below 0x800, so E0 counts as one
    // character of value 0xE0.
    if (value < minimum || value > 0x10FFFF) {
        *ch = lead;
        return 1;
    }
    *ch = value;
    return length;
}

}  // namespace bootnest::archivefs
