// split_command_line.cpp -- splitting a Windows command line into arguments.
#include "shell/split_command_line.h"

namespace bootnest::shell {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
    // The line is a C string on the platform: a zero byte ends it.
    size_t zero = line.find('\0');
    if (zero != std::string_view::npos) line = line.substr(0, zero);
    const size_t end = line.size();

    // Every argument after the first follows a run of blanks, so one slot per
    // run plus two (the first argument and the terminating null) is enough.
    size_t slots = 2;
    for (size_t pos = 0; pos < end;) {
        if (IsBlank(line[pos])) {
            ++slots;
            while (pos < end && IsBlank(line[pos])) ++pos;
        } else {
            ++pos;
        }
    }

    std::vector<std::string> args;
    size_t pos = 0;
    while (args.size() < slots - 1) {
        while (pos < end && IsBlank(line[pos])) ++pos;
        if (pos == end) break;

        std::string arg;
        bool inQuotes = false;
        for (;;) {
            size_t backslashes = 0;
            while (pos < end && line[pos] == '\\') {
                ++backslashes;
                ++pos;
            }
            bool copy = true;
            if (pos < end && line[pos] == '"') {
                if (backslashes % 2 == 0) {
                    copy = false;
                    if (inQuotes && pos + 1 < end && line[pos + 1] == '"') {
                        // "" inside quotes: one literal quote, still inside.
                        ++pos;
                        copy = true;
                    } else {
                        inQuotes = !inQuotes;
                    }
                }
                backslashes /= 2;
            }
            arg.append(backslashes, '\\');
            if (pos == end || (!inQuotes && IsBlank(line[pos]))) break;
            if (copy) arg.push_back(line[pos]);
            ++pos;
        }
        args.push_back(std::move(arg));
    }
    return args;
}

}  // namespace bootnest::shell
