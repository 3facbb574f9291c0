// platform_posix_setup.cpp -- what the setup kit asks of the system off
// Windows: file modification times, removing the running program's file and
// catching the signals that ask the process to stop.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"

namespace bootnest::platform {

namespace {

// The only signals caught. CatchStopRequests and ReleaseStopRequests loop over this list, and
// StopRequestName has a case for each.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Shared between CatchStopRequests and the signal handler. While it is null, a caught signal is
// swallowed: the process neither stops nor calls anything.
void (*volatile stopHandler)(int) = nullptr;

void OnSignal(int number) {
    // The callback may change errno, and the code the signal interrupted may still be about to
    // read errno from its own system call.
    int saved = errno;
    // The pointer is read once into a local, so a ReleaseStopRequests that nulls it between the
    // test and the call cannot lead to a call through null.
    if (void (*handler)(int) = stopHandler) handler(number);
    errno = saved;
}

class PosixOutputFile final : public OutputFile {
public:
    explicit PosixOutputFile(int fd) : fd_(fd) {}
    // Any late failure from Close is dropped here. Callers that need the reason call Close
    // themselves first; the repeat here is then a no-op.
    ~PosixOutputFile() override { Close(); }
    Status Write(const void *data, size_t n) override {
        const char *p = static_cast<const char *>(data);
        while (n > 0) {
            ssize_t done = write(fd_, p, n);
            if (done < 0) {
                if (errno == EINTR) continue;
                return MakeError(std::strerror(errno));
            }
            // A write that takes nothing and reports no error is treated as a full device, which
            // also stops the loop from spinning forever.
            if (done == 0) return MakeError(std::strerror(ENOSPC));
            p += done;
            n -= static_cast<size_t>(done);
        }
        return Status::Ok();
    }
    Status Close() override {
        if (fd_ < 0) return Status::Ok();
        int closed = close(fd_);
        fd_ = -1;
        // fd_ is cleared before the result is checked, so a repeated Close returns Ok. An
        // interrupted close counts as success.
        if (closed != 0 && errno != EINTR) return MakeError(std::strerror(errno));
        return Status::Ok();
    }

private:
    int fd_;
};

}  // namespace

Result<std::unique_ptr<OutputFile>> CreateOutputFile(const std::string &path) {
    for (;;) {
        // Mode 0600 applies only when the file is created. An existing file is truncated but keeps
        // its old mode.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) return std::unique_ptr<OutputFile>(new PosixOutputFile(fd));
        if (errno != EINTR) return MakeError(std::strerror(errno));
    }
}

namespace {
// Must run straight after the system call, before anything else can overwrite errno.
Status Checked(int result) { return result == 0 ? Status::Ok() : Status(MakeError(std::strerror(errno))); }
}  // namespace

Status SetFileMode(const std::string &path, uint32_t mode) {
    // Keeps the permission, setuid, setgid and sticky bits, and drops anything higher.
    return Checked(chmod(path.c_str(), static_cast<mode_t>(mode & 07777)));
}

Status MoveFileOver(const std::string &from, const std::string &to) {
    return Checked(rename(from.c_str(), to.c_str()));
}

Status RemoveFile(const std::string &path) { return Checked(unlink(path.c_str())); }

Status CreateFolders(const std::string &path) {
    // The folder itself first: most have their parent already, and only a
    // missing parent sends the work up the path.
    if (mkdir(path.c_str(), 0777) == 0) return Status::Ok();
    int error = errno;
    if (error == ENOENT) {
        // For "/a/b/c/", the last non-slash character is the 'c' at index 5, and the slash before
        // it is at index 4, giving the parent "/a/b". A name directly under root, or one with no
        // slash at all, fails instead.
        size_t slash = path.find_last_not_of('/');
        slash = slash == std::string::npos ? slash : path.rfind('/', slash);
        if (slash == std::string::npos || slash == 0) return MakeError(std::strerror(error));
        if (Status s = CreateFolders(path.substr(0, slash)); !s) return s;
        if (mkdir(path.c_str(), 0777) == 0) return Status::Ok();
        error = errno;
    }
    // EEXIST also covers another process creating the folder meanwhile. It is accepted only when a
    // directory stands there; a plain file gives ENOTDIR's text.
    if (error != EEXIST) return MakeError(std::strerror(error));
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return MakeError(std::strerror(ENOTDIR));
    return Status::Ok();
}

Status MakeSymbolicLink(const std::string &target, const std::string &path) {
    return Checked(symlink(target.c_str(), path.c_str()));
}

bool FileModifiedTime(const std::string &path, int64_t *seconds) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return false;
    *seconds = static_cast<int64_t>(info.st_mtim.tv_sec);
    return true;
}

Status SetFileModifiedTime(const std::string &path, int64_t seconds) {
    struct timespec times[2];
    // The access time says when the file was read last: now.
    times[0].tv_sec = 0;
    // With UTIME_NOW, tv_sec is ignored.
    times[0].tv_nsec = UTIME_NOW;
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = 0;
    // Catches seconds that do not fit a 32-bit time_t.
    if (static_cast<int64_t>(times[1].tv_sec) != seconds) return MakeError("time out of range");
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return MakeError(std::strerror(errno));
    return Status::Ok();
}

Result<bool> RemoveRunningProgram(const std::string &path) {
    // A running program's file may go: the process keeps its pages.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return MakeError(std::strerror(errno));
    // A name that is already gone counts as freed, so success is always true.
    return true;
}

void CatchStopRequests(void (*onStop)(int number)) {
    // Set before the handlers are installed, so the first signal already finds onStop.
    stopHandler = onStop;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Reads and writes in progress go on: the request is looked at between them.
    action.sa_flags = SA_RESTART;
    for (int number : kStopSignals) sigaction(number, &action, nullptr);
}

void ReleaseStopRequests() {
    // Restores the default actions, not any handler installed before. A signal arriving before the
    // pointer is cleared still reaches onStop.
    for (int number : kStopSignals) signal(number, SIG_DFL);
    stopHandler = nullptr;
}

std::string StopRequestName(int number) {
    switch (number) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    // For example, 10 gives "signal 10".
    default: return "signal " + std::to_string(number);
    }
}

}  // namespace bootnest::platform
