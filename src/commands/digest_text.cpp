// digest_text.cpp -- digests written as text in a base of 2, 4, 8, 16, 32 or 64.
#include "commands/digest_text.h"

namespace bootnest::commands {

std::string DigestText(const uint8_t *bytes, size_t length, int log2base) {
    if (log2base < 1 || log2base > 6) return std::string();
    const size_t bits = 8 * length;
    const size_t digits = (bits + log2base - 1) / log2base;
    // Bit positions run over the number as widened with leading zero bits:
    // position p < pad is one of those zeros, the others are bit p - pad of
    // the bytes, most significant first.
    const size_t pad = digits * log2base - bits;
    std::string text;
    text.reserve(digits);
    size_t position = 0;
    for (size_t i = 0; i < digits; ++i) {
        unsigned value = 0;
        for (int j = 0; j < log2base; ++j, ++position) {
            unsigned bit = 0;
            if (position >= pad) {
                const size_t p = position - pad;
                bit = (bytes[p / 8] >> (7 - p % 8)) & 1u;
            }
            value = (value << 1) | bit;
        }
        text.push_back(kDigestAlphabet[value]);
    }
    return text;
}

}  // namespace bootnest::commands
