// channel_source.cpp -- archive files read through Tcl's channel layer.
#include "archivefs/channel_source.h"

#include <algorithm>
#include <cstring>

namespace bootnest::archivefs {

ChannelRef OpenArchiveChannel(Tcl_Interp *interp, const char *name) {
    ChannelRef chan(Tcl_OpenFileChannel(interp, name, "r", 0));
    if (!chan) return chan;
    if (Tcl_SetChannelOption(interp, chan.get(), "-translation", "binary") != TCL_OK) {
        chan.reset();
    }
    return chan;
}

int64_t ChannelRandomSource::Size() {
    // Seeking to the end moves the channel, and the window is reset with it. A failure is kept as
    // -1, so it is not tried again.
    if (size_ == -2) {
        Tcl_WideInt end = Tcl_Seek(chan_, 0, SEEK_END);
        size_ = end < 0 ? -1 : static_cast<int64_t>(end);
        windowStart_ = -1;
    }
    return size_;
}

long ChannelRandomSource::ReadAt(int64_t pos, void *buf, size_t n) {
    if (pos < 0) return -1;
    // Requests larger than the window go straight to the channel.
    if (n > kWindow / 2) {
        if (Tcl_Seek(chan_, pos, SEEK_SET) < 0) return -1;
        windowStart_ = -1;
        int got = Tcl_Read(chan_, static_cast<char *>(buf), static_cast<int>(n));
        return got < 0 ? -1 : got;
    }
    // Served from the window only when all n bytes lie inside it. With a window at 1000 holding
    // 65536 bytes, pos 1100 with n 100 is served.
    bool inWindow = windowStart_ >= 0 && pos >= windowStart_ &&
                    pos + static_cast<int64_t>(n) <= windowStart_ + static_cast<int64_t>(window_.size());
    if (!inWindow) {
        if (Tcl_Seek(chan_, pos, SEEK_SET) < 0) return -1;
        window_.resize(kWindow);
        // The refill starts at pos, and near the end of the file it may bring fewer bytes than
        // kWindow.
        int got = Tcl_Read(chan_, reinterpret_cast<char *>(window_.data()), static_cast<int>(kWindow));
        if (got < 0) {
            windowStart_ = -1;
            return -1;
        }
        window_.resize(static_cast<size_t>(got));
        windowStart_ = pos;
    }
    size_t offset = static_cast<size_t>(pos - windowStart_);
    // A window shorter than the request gives a short count, and 0 past the end of the file.
    size_t avail = window_.size() > offset ? window_.size() - offset : 0;
    size_t take = std::min(n, avail);
    if (take) std::memcpy(buf, window_.data() + offset, take);
    return static_cast<long>(take);
}

long ChannelStreamSource::Read(void *buf, size_t n) {
    int got = Tcl_Read(chan_, static_cast<char *>(buf), static_cast<int>(n));
    return got < 0 ? -1 : got;
}

int64_t ChannelStreamSource::Seek(int64_t pos) {
    Tcl_WideInt reached = Tcl_Seek(chan_, pos, SEEK_SET);
    return reached < 0 ? -1 : static_cast<int64_t>(reached);
}

}  // namespace bootnest::archivefs
