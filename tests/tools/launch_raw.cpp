// launch_raw.cpp -- a Windows test tool: starts a program with a command line
// taken byte for byte from a file, so that the program's own splitting of
// GetCommandLineA is what a test sees (wine, like every launcher, quotes the
// arguments it is given anew).
//
//   launch_raw.exe PROGRAM LINE_FILE
//
// The whole file is the command line, trailing blanks included. The program
// is found by PROGRAM alone, so the line may name it in any way (or not at
// all). Standard handles are passed on; the exit status is the program's,
// or 120 to 123 when the tool itself could not do its part.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kUsageError = 120;
constexpr int kReadError = 121;
constexpr int kStartError = 122;
constexpr int kWaitError = 123;

bool ReadWholeFile(const char *path, std::string &text) {
    FILE *file = std::fopen(path, "rb");
    if (!file) return false;
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, count);
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: launch_raw PROGRAM LINE_FILE\n");
        return kUsageError;
    }
    std::string line;
    if (!ReadWholeFile(argv[2], line)) {
        std::fprintf(stderr, "launch_raw: cannot read %s\n", argv[2]);
        return kReadError;
    }
    // CreateProcessA may write into the line it is given: hand it a copy.
    std::vector<char> commandLine(line.begin(), line.end());
    commandLine.push_back('\0');

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(argv[1], commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::fprintf(stderr, "launch_raw: cannot start %s (error %lu)\n", argv[1],
                     static_cast<unsigned long>(GetLastError()));
        return kStartError;
    }
    CloseHandle(process.hThread);
    DWORD exitCode = 0;
    bool done = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    return done ? static_cast<int>(exitCode) : kWaitError;
}
