// platform_posix_setup.cpp -- what the setup kit asks of the system off
// Windows: file modification times.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"

namespace bootnest::platform {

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
    times[0].tv_nsec = UTIME_NOW;
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = 0;
    if (static_cast<int64_t>(times[1].tv_sec) != seconds) return MakeError("time out of range");
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return MakeError(std::strerror(errno));
    return Status::Ok();
}

}  // namespace bootnest::platform
