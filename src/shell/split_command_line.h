// split_command_line.h -- splitting a Windows command line into arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bootnest::shell {

// Splits one command-line string (program name first) the way the runtime's
// Windows entry point does: spaces and tabs separate arguments; double quotes
// group; 2n backslashes before a quote give n backslashes and a grouping
// quote, 2n+1 give n and a literal quote; "" inside quotes is one literal
// quote; other backslashes are copied as they are. A pure function.
std::vector<std::string> SplitCommandLine(std::string_view line);

}  // namespace bootnest::shell
