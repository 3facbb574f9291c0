// platform_posix.cpp -- the platform layer off Windows.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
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

std::string OwnFilePath() {
    // The kernel's link to the running program: it opens the program itself
    // even when its folder's name is not valid in the locale's encoding, or
    // the file was renamed or replaced since the start.
    constexpr char kSelf[] = "/proc/self/exe";
    int fd = open(kSelf, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ModulePath();  // no /proc (some containers)
    close(fd);
    return kSelf;
}

bool IsOwnFile(const std::string &path) {
    struct stat self;
    struct stat named;
    if (stat("/proc/self/exe", &self) != 0) {
        // No /proc: compare with the path the system reports, if any.
        std::string module = ModulePath();
        if (module.empty() || stat(module.c_str(), &self) != 0) return true;
    }
    return stat(path.c_str(), &named) == 0 && named.st_dev == self.st_dev && named.st_ino == self.st_ino;
}

Result<MemoryFile> MemoryFile::Create(const char *name, const void *data, size_t size) {
#ifdef MFD_CLOEXEC
    // Kernels that make memory files unable to run code by default want
    // MFD_EXEC; older ones refuse that flag.
    constexpr unsigned kExec = 0x0010;  // MFD_EXEC
    int fd = memfd_create(name, MFD_CLOEXEC | kExec);
    if (fd < 0 && errno == EINVAL) fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) return MakeError("no memory file");
    MemoryFile file(fd, "/proc/self/fd/" + std::to_string(fd));
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return MakeError("no memory file");
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    // The loader opens the file by that name: without /proc it cannot.
    if (access(file.path_.c_str(), R_OK) != 0) return MakeError("no memory file");
    return file;
#else
    return MakeError("no memory file");
#endif
}

MemoryFile::~MemoryFile() {
    if (descriptor_ >= 0) close(descriptor_);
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

Result<void *> OpenReadHandle(const void *nativePath) {
    for (;;) {
        int fd = open(static_cast<const char *>(nativePath), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) return reinterpret_cast<void *>(static_cast<intptr_t>(fd));
        if (errno != EINTR) return MakeError(ErrorText(errno));
    }
}

void CloseReadHandle(void *handle) { close(Descriptor(handle)); }

Result<std::vector<FolderEntry>> ListFolder(const void *nativePath) {
    DIR *folder = opendir(static_cast<const char *>(nativePath));
    if (!folder) return MakeError(ErrorText(errno));
    std::vector<FolderEntry> entries;
    errno = 0;
    while (struct dirent *item = readdir(folder)) {
        const char *name = item->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        FolderEntry entry;
        entry.name = name;
        unsigned char type = item->d_type;
        if (type == DT_UNKNOWN) {
            // Some file systems leave the type to a status call.
            struct stat info {};
            if (fstatat(dirfd(folder), name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
                type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR
                       : S_ISLNK(info.st_mode) ? DT_LNK : DT_UNKNOWN;
            }
        }
        entry.kind = type == DT_REG   ? FolderEntry::Kind::File
                     : type == DT_DIR ? FolderEntry::Kind::Directory
                     : type == DT_LNK ? FolderEntry::Kind::Link
                                      : FolderEntry::Kind::Other;
        entries.push_back(std::move(entry));
        errno = 0;
    }
    int error = errno;
    closedir(folder);
    if (error != 0) return MakeError(ErrorText(error));
    return entries;
}

const char *FolderNameEncoding() { return nullptr; }

HandleCopy CopyBetweenHandles(void *from, void *to, uint64_t n) {
    HandleCopy result;
#if defined(__linux__)
    size_t chunk = n > (uint64_t{1} << 30) ? (size_t{1} << 30) : static_cast<size_t>(n);
    for (;;) {
        ssize_t done = copy_file_range(Descriptor(from), nullptr, Descriptor(to), nullptr, chunk, 0);
        if (done >= 0) {
            result.outcome = HandleCopy::Outcome::Copied;
            result.count = static_cast<uint64_t>(done);
            return result;
        }
        if (errno == EINTR) continue;
        break;
    }
    switch (errno) {
    // Not between these two (other file systems on older kernels, a pipe,
    // an output opened for appending, no such call): nothing was copied.
    case EXDEV: case EINVAL: case ENOSYS: case EOPNOTSUPP: case EBADF: case ETXTBSY: case EPERM:
        return result;
    case ENOSPC: case EDQUOT: case EFBIG:
        result.outcome = HandleCopy::Outcome::WriteFailed;
        break;
    default:
        // EIO and the like: which side cannot be told; reading is named.
        result.outcome = HandleCopy::Outcome::ReadFailed;
        break;
    }
    result.cause = ErrorText(errno);
#else
    (void)from;
    (void)to;
    (void)n;
#endif
    return result;
}

bool LocalTime(int64_t seconds, std::tm *out) {
    time_t t = static_cast<time_t>(seconds);
    if (static_cast<int64_t>(t) != seconds) return false;
    return localtime_r(&t, out) != nullptr;
}

namespace {

class PosixFile final : public ReadOnlyFile {
public:
    explicit PosixFile(int fd) : fd_(fd) {}
    ~PosixFile() override { close(fd_); }
    long ReadAt(int64_t pos, void *buf, size_t n) override {
        if (pos < 0) return -1;
        // pread may stop short of n (signals, very large requests): go on
        // until the end of the file or an error.
        size_t done = 0;
        while (done < n) {
            ssize_t got = pread(fd_, static_cast<char *>(buf) + done, n - done,
                                static_cast<off_t>(pos + static_cast<int64_t>(done)));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return done ? static_cast<long>(done) : -1;
            if (got == 0) break;
            done += static_cast<size_t>(got);
        }
        return static_cast<long>(done);
    }
    bool Stamp(int64_t *size, int64_t *modified) override {
        struct stat info;
        if (fstat(fd_, &info) != 0) return false;
        *size = static_cast<int64_t>(info.st_size);
        *modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        return true;
    }

private:
    int fd_;
};

}  // namespace

Result<std::unique_ptr<ReadOnlyFile>> OpenReadOnlyFile(const void *nativePath) {
    int fd = open(static_cast<const char *>(nativePath), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return MakeError(errno == ENOENT ? "no such file or directory" : "cannot open file");
    return std::unique_ptr<ReadOnlyFile>(new PosixFile(fd));
}

}  // namespace bootnest::platform
