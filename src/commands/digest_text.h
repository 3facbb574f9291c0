// digest_text.h -- digests written as text in a base of 2, 4, 8, 16, 32 or 64.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bootnest::commands {

// The 64 digit characters, digit value 0 first.
constexpr char kDigestAlphabet[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_,";

// Writes length bytes, read as one big-endian number, in base 2^log2base
// (log2base 1 to 6), most significant digit first, with exactly
// ceil(8 * length / log2base) digits: zero bits are put in front of the
// number until its width is a multiple of log2base. Returns an empty string
// for a log2base outside 1 to 6.
std::string DigestText(const uint8_t *bytes, size_t length, int log2base);

}  // namespace bootnest::commands
