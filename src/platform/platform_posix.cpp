// platform_posix.cpp -- the platform layer off Windows.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

extern char **environ;

namespace bootnest::platform {

void FatalErrorBox(const char *caption, const char *text) {
    // No message box here: the caption and text go to standard error.
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    _exit(1);
}

std::string ModulePath() {
    char buf[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0) return std::string();
    return std::string(buf, static_cast<size_t>(n));
}

std::string SystemEncodingName() { return std::string(); }

Result<int> RunSystemCommand(const std::string &command) {
    const char *argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char *const *>(argv), environ) != 0) {
        return MakeError("process creation failed");
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return MakeError("process creation failed");
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Killed by a signal: the shell's convention.
    return 128 + WTERMSIG(status);
}

}  // namespace bootnest::platform
