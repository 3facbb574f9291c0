// channel_source.h -- archive files read through Tcl's channel layer, so that
// an archive lying inside another mounted file system can be read too.
#pragma once

#include <tcl.h>

#include <cstdint>
#include <vector>

#include "common/byte_source.h"
#include "common/tcl_handles.h"

namespace bootnest::archivefs {

// Opens name for reading in binary mode. On failure leaves Tcl's message in
// interp (when given) and returns an empty ChannelRef.
ChannelRef OpenArchiveChannel(Tcl_Interp *interp, const char *name);

// Random access over a channel for directory walks. Reads go through a window
// of one block, so that records lying close together cost one read.
class ChannelRandomSource final : public RandomSource {
public:
    explicit ChannelRandomSource(Tcl_Channel chan) : chan_(chan) {}
    int64_t Size() override;
    long ReadAt(int64_t pos, void *buf, size_t n) override;

private:
    static constexpr size_t kWindow = 64 * 1024;
    Tcl_Channel chan_;
    int64_t size_ = -2;          // -2 until asked
    std::vector<uint8_t> window_;
    int64_t windowStart_ = -1;   // file position of window_[0], -1 when empty
};

// Sequential reads and seeks over a channel, for entry readers.
class ChannelStreamSource final : public StreamSource {
public:
    explicit ChannelStreamSource(Tcl_Channel chan) : chan_(chan) {}
    long Read(void *buf, size_t n) override;
    int64_t Seek(int64_t pos) override;

private:
    Tcl_Channel chan_;
};

}  // namespace bootnest::archivefs
