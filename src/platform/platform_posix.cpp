// platform_posix.cpp -- the platform layer off Windows.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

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

namespace {

// The C library's text for an error number, lowercased as Tcl's messages
// have it ("no space left on device").
std::string ErrorText(int error) {
    std::string text = std::strerror(error);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

int Descriptor(void *handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle)); }

}  // namespace

long ReadHandle(void *handle, void *buf, size_t n, std::string *error) {
    for (;;) {
        ssize_t got = read(Descriptor(handle), buf, n);
        if (got >= 0) return static_cast<long>(got);
        if (errno == EINTR) continue;
        if (error) *error = ErrorText(errno);
        return -1;
    }
}

Status WriteHandle(void *handle, const void *buf, size_t n) {
    const char *p = static_cast<const char *>(buf);
    while (n > 0) {
        ssize_t done = write(Descriptor(handle), p, n);
        if (done < 0) {
            if (errno == EINTR) continue;
            return MakeError(ErrorText(errno));
        }
        // No progress and no error: the device takes no more.
        if (done == 0) return MakeError(ErrorText(ENOSPC));
        p += done;
        n -= static_cast<size_t>(done);
    }
    return Status::Ok();
}

bool LocalTime(int64_t seconds, std::tm *out) {
    time_t t = static_cast<time_t>(seconds);
    if (static_cast<int64_t>(t) != seconds) return false;
    return localtime_r(&t, out) != nullptr;
}

}  // namespace bootnest::platform
