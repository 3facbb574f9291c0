// ascii.h -- ASCII case folding: the one rule by which archive names, paths
// and glob patterns compare without regard to letter case, for readers and
// writers alike. Only A-Z change; every other byte or code point stays.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bootnest {

constexpr bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A byte or a code point with A-Z lowered.
constexpr char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr uint32_t LowerAscii(uint32_t c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// Appends text to *out with A-Z lowered.
inline void AppendLowerAscii(std::string *out, std::string_view text) {
    size_t start = out->size();
    out->append(text);
    for (size_t i = start; i < out->size(); ++i) (*out)[i] = LowerAscii((*out)[i]);
}

// A copy of text with A-Z lowered.
inline std::string LoweredAscii(std::string_view text) {
    std::string out;
    AppendLowerAscii(&out, text);
    return out;
}

}  // namespace bootnest
