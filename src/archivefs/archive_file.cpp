// archive_file.cpp -- windowed reads over an archive file for directory walks.
#include "archivefs/archive_file.h"

#include <algorithm>
#include <cstring>

namespace bootnest::archivefs {

long WindowedSource::ReadAt(int64_t pos, void *buf, size_t n) {
    if (pos < 0) return -1;
    // Requests larger than the window go straight to the file.
    if (n > kWindow / 2) return file_.ReadAt(pos, buf, n);
    bool inWindow = windowStart_ >= 0 && pos >= windowStart_ &&
                    pos + static_cast<int64_t>(n) <= windowStart_ + static_cast<int64_t>(window_.size());
    if (!inWindow) {
        window_.resize(kWindow);
        long got = file_.ReadAt(pos, window_.data(), kWindow);
        if (got < 0) {
            windowStart_ = -1;
            window_.clear();
            return -1;
        }
        window_.resize(static_cast<size_t>(got));
        windowStart_ = pos;
    }
    size_t offset = static_cast<size_t>(pos - windowStart_);
    size_t avail = window_.size() > offset ? window_.size() - offset : 0;
    size_t take = std::min(n, avail);
    if (take) std::memcpy(buf, window_.data() + offset, take);
    return static_cast<long>(take);
}

}  // namespace bootnest::archivefs
