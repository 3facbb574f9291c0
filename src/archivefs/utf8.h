// utf8.h -- reading UTF-8 one character at a time, leniently: what the
// archive file systems need for names and glob patterns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace bootnest::archivefs {

// Decodes the character at text[pos] (pos must be inside text) into *ch and
// returns its length in bytes. A byte that does not start a well-formed
// sequence (a stray continuation byte, an overlong form, a value above
// U+10FFFF, a sequence cut short) counts as one character of its own value,
// of length 1.
size_t DecodeChar(std::string_view text, size_t pos, uint32_t *ch);

}  // namespace bootnest::archivefs
