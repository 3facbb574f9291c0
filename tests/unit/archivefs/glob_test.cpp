// glob_test.cpp -- GlobMatchNoCase against the answers of Tcl's string match -nocase.
#include "archivefs/glob.h"

#include <string>

#include <gtest/gtest.h>

namespace bootnest::archivefs {
namespace {

struct GlobCase {
    const char *pattern;
    const char *text;
    bool want;
};

// Each answer was taken from tclsh 8.6's string match -nocase.
const GlobCase kCases[] = {
    {"", "", true},
    {"", "a", false},
    {"*", "", true},
    {"*", "abc", true},
    {"**", "abc", true},
    {"a*", "ABC", true},
    {"a*", "a", true},
    {"*C", "abc", true},
    {"*b*", "ABC", true},
    {"a*c", "ac", true},
    {"a*c", "abxc", true},
    {"a*c", "abcd", false},
    {"*a*b*c*", "xxaybzc", true},
    {"*a*b*c*", "xxaybz", false},
    {"A", "a", true},
    // "?"
    {"a?c", "abc", true},
    {"a?c", "ac", false},
    {"?", "", false},
    {"??", "a", false},
    {"*?", "", false},
    {"*?", "a", true},
    // Sets and ranges, compared after lowering both sides.
    {"[abc]", "B", true},
    {"[abc]", "d", false},
    {"[a-c]x", "bX", true},
    {"[a-c]", "B", true},
    {"[A-C]", "b", true},
    {"[B-D]", "c", true},
    {"[c-a]", "b", true},
    {"[Z-a]", "_", false},
    {"[Z-a]", "B", true},
    {"[Z-a]", "z", true},
    {"[*]", "*", true},
    {"[?]", "x", false},
    {"a[bc]*[de]", "ABxxE", true},
    // "]" cannot be a member: it closes the set at once.
    {"[]a]", "a", false},
    {"[]a]", "]", false},
    {"*[]", "a", false},
    // A "-" before "]" takes the "]" as the range's end.
    {"[a-]", "a", true},
    {"[a-]x]", "^", true},
    {"[a-]x]", "x", true},
    {"[a-]x]", "x]", false},
    // Unterminated sets: a member that matches ends the pattern.
    {"[abc", "a", true},
    {"[abc", "ab", false},
    {"[", "a", false},
    {"[a-", "a", false},
    {"a[", "a", false},
    {"*[", "a", false},
    // "\" quotes the next character outside sets, and is a member inside.
    {"\\*", "*", true},
    {"\\*", "a", false},
    {"\\?", "a", false},
    {"\\a", "A", true},
    {"a\\\\b", "a\\b", true},
    {"a\\", "a", false},
    {"a\\", "a\\", false},
    {"[\\]", "\\", true},
    {"[\\a]", "a", true},
    {"*\\*", "abc*", true},
    // Mount points as the unmount matches them.
    {"/mnt/*", "/MNT/x/y", true},
    {"/bootnestvfs", "/BOOTNESTVFS", true},
    {"/bootnestvfs", "/bootnestvfs/", false},
    // UTF-8: "?" and set members are characters, not bytes.
    {"caf?", "caf\xC3\xA9", true},
    {"caf??", "caf\xC3\xA9", false},
    {"[\xC3\xA0-\xC3\xBF]", "\xC3\xA9", true},
    {"*x", "\xC3\xA9x", true},
    {"?x", "\xC3\xA9x", true},
};

TEST(GlobMatchNoCaseTest, AgreesWithStringMatch) {
    for (const GlobCase &c : kCases) {
        SCOPED_TRACE(std::string("pattern ") + c.pattern + " text " + c.text);
        EXPECT_EQ(GlobMatchNoCase(c.pattern, c.text), c.want);
    }
}

TEST(GlobMatchNoCaseTest, StopsAtTheEndsOfItsViews) {
    // Bytes past either view are never read, and a zero byte is an ordinary character.
    const char pattern[] = "ab*";
    const char text[] = "abc";
    EXPECT_TRUE(GlobMatchNoCase(std::string_view(pattern, 2), std::string_view(text, 2)));
    EXPECT_FALSE(GlobMatchNoCase(std::string_view(pattern, 2), std::string_view(text, 3)));
    EXPECT_TRUE(GlobMatchNoCase(std::string_view("a?b", 3), std::string_view("a\0b", 3)));
    // Truncated UTF-8 counts byte by byte.
    EXPECT_TRUE(GlobMatchNoCase("??", "\xC3"
                                      "x"));
    EXPECT_TRUE(GlobMatchNoCase("?", "\xC3"));
}

TEST(GlobMatchNoCaseTest, ManyStarsStayLinear) {
    // A matcher that backtracks into every earlier star would not finish here.
    std::string pattern;
    for (int n = 0; n < 40; ++n) pattern += "a*";
    pattern += "b";
    std::string text(5000, 'a');
    EXPECT_FALSE(GlobMatchNoCase(pattern, text));
    EXPECT_TRUE(GlobMatchNoCase(pattern, text + "b"));
}

}  // namespace
}  // namespace bootnest::archivefs
