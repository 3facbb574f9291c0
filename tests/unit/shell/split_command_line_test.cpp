// split_command_line_test.cpp -- splitting Windows command lines into arguments.
#include "shell/split_command_line.h"

#include <gtest/gtest.h>

namespace bootnest::shell {
namespace {

// A case holds a command line and the arguments expected after the program name; the loop checks
// that name separately as "p".
struct SplitCase {
    const char *line;
    std::vector<std::string> want;  // arguments after the program name
};

TEST(SplitCommandLineTest, QuotesAndBackslashes) {
    // Backslashes stay literal unless a quote follows them: 2n of them before a quote give n
    // backslashes and the quote toggles quoting, 2n+1 give n and a literal quote; a doubled quote
    // inside a quoted run gives one literal quote.
    const SplitCase cases[] = {
        {R"(p a b)", {"a", "b"}},
        {R"(p "a b" c)", {"a b", "c"}},
        {R"(p a\\b)", {R"(a\\b)"}},
        {R"(p a\"b)", {R"(a"b)"}},
        {R"(p a\\"b c")", {R"(a\b c)"}},
        {R"(p a\\\"b)", {R"(a\"b)"}},
        {R"(p "a""b")", {R"(a"b)"}},
        {R"(p a""b)", {"ab"}},
        {R"(p "")", {""}},
        {R"(p "a\\" b)", {R"(a\)", "b"}},
        {"p \t  \t", {}},
        {R"(p "unterminated x)", {"unterminated x"}},
        // Further cases of the same rules.
        {"p\ta\t\tb ", {"a", "b"}},
        {R"(p a\)", {R"(a\)"}},
        {R"(p \\\\"a b")", {R"(\\a b)"}},
        {R"(p "a"""b")", {R"(a"b)"}},
        {R"(p "" "")", {"", ""}},
        {R"(p x"y z"w)", {"xy zw"}},
        {R"(p "a"" b")", {R"(a" b)"}},
    };
    for (const SplitCase &c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> args = SplitCommandLine(c.line);
        // ASSERT stops the case before args[0] could be read from an empty vector.
        ASSERT_FALSE(args.empty());
        EXPECT_EQ(args[0], "p");
        EXPECT_EQ(std::vector<std::string>(args.begin() + 1, args.end()), c.want);
    }
}

TEST(SplitCommandLineTest, ProgramNameFollowsTheSameRules) {
    // The program name is split by the same rules, so its quotes are removed and its backslashes
    // kept.
    EXPECT_EQ(SplitCommandLine(R"("C:\Program Files\run.exe" -x)"),
              (std::vector<std::string>{R"(C:\Program Files\run.exe)", "-x"}));
    EXPECT_EQ(SplitCommandLine("  p"), (std::vector<std::string>{"p"}));
}

TEST(SplitCommandLineTest, EmptyLines) {
    // A line that is empty or holds only blanks yields no program name either, so the vector is
    // empty.
    EXPECT_TRUE(SplitCommandLine("").empty());
    EXPECT_TRUE(SplitCommandLine(" \t ").empty());
    // The line ends at a zero byte, as the platform's string does.
    EXPECT_EQ(SplitCommandLine(std::string_view("p a\0b c", 7)),
              (std::vector<std::string>{"p", "a"}));
}

}  // namespace
}  // namespace bootnest::shell
