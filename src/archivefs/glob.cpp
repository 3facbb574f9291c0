// glob.cpp -- glob matching with letter case ignored, as Tcl's string match -nocase.
//
// Text and pattern are UTF-8: "?" and the members of a "[...]" set stand for
// one character, a byte that does not start a well-formed sequence counts as
// one character of its own value. Only ASCII letters are folded.
//
// The matcher is iterative. Every pattern element other than "*" matches
// exactly one character, so when an element fails it is enough to go back to
// the most recent "*" and let it take one more character: an earlier "*"
// could only shift the later one's starting point, which the later one
// covers already. That keeps the cost at O(pattern x text) on any input.
#include "archivefs/glob.h"

#include "archivefs/utf8.h"
#include "common/ascii.h"

namespace bootnest::archivefs {

namespace {

// Matches the set that starts after a "[" at pattern[*pos] against ch
// (lowered). On a match, *pos moves past the closing "]" (or to the end of a
// pattern that never closes the set) and true is returned. A set that ends
// before any member matched, or a range cut off by the end, fails.
bool MatchSet(std::string_view pattern, size_t *pos, uint32_t ch) {
    size_t p = *pos;
    for (;;) {
        if (p >= pattern.size() || pattern[p] == ']') return false;
        uint32_t start = 0;
        p += DecodeChar(pattern, p, &start);
        start = LowerAscii(start);
        if (p < pattern.size() && pattern[p] == '-') {
            ++p;
            if (p >= pattern.size()) return false;
            uint32_t end = 0;
            p += DecodeChar(pattern, p, &end);
            end = LowerAscii(end);
            // Ranges may be written either way round: [a-z] or [z-a].
            if ((start <= ch && ch <= end) || (end <= ch && ch <= start)) break;
        } else if (start == ch) {
            break;
        }
    }
    while (p < pattern.size() && pattern[p] != ']') ++p;
    *pos = (p < pattern.size()) ? p + 1 : p;
    return true;
}

}  // namespace

bool GlobMatchNoCase(std::string_view pattern, std::string_view text) {
    size_t p = 0;
    size_t t = 0;
    // Where to resume after the last "*": the pattern just past it, and the
    // text position it will try next.
    bool haveStar = false;
    size_t starPattern = 0;
    size_t starText = 0;

    for (;;) {
        bool matched = false;
        if (p < pattern.size() && pattern[p] == '*') {
            while (p < pattern.size() && pattern[p] == '*') ++p;
            if (p == pattern.size()) return true;
            haveStar = true;
            starPattern = p;
            starText = t;
            continue;
        }
        if (p == pattern.size()) {
            if (t == text.size()) return true;
        } else if (t < text.size()) {
            uint32_t ch = 0;
            size_t charLength = DecodeChar(text, t, &ch);
            char pc = pattern[p];
            if (pc == '?') {
                ++p;
                t += charLength;
                matched = true;
            } else if (pc == '[') {
                size_t q = p + 1;
                if (MatchSet(pattern, &q, LowerAscii(ch))) {
                    p = q;
                    t += charLength;
                    matched = true;
                }
            } else {
                size_t q = p;
                // "\x" matches x literally; a "\" that ends the pattern matches nothing.
                if (pc == '\\') ++q;
                if (q < pattern.size()) {
                    uint32_t want = 0;
                    size_t wantLength = DecodeChar(pattern, q, &want);
                    if (LowerAscii(want) == LowerAscii(ch)) {
                        p = q + wantLength;
                        t += charLength;
                        matched = true;
                    }
                }
            }
        }
        if (matched) continue;

        // Mismatch: let the last "*" take one more character and retry.
        if (!haveStar || starText >= text.size()) return false;
        uint32_t skipped = 0;
        starText += DecodeChar(text, starText, &skipped);
        p = starPattern;
        t = starText;
    }
}

std::string GlobJoinName(std::string_view name) {
    if (!name.empty() && name[0] == '~') return "./" + std::string(name);
    return std::string(name);
}

}  // namespace bootnest::archivefs
