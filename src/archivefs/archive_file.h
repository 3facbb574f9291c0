// archive_file.h -- the one handle through which a mount reads its archive
// file, shared by the mount and every entry channel opened from it.
//
// A mount holds its archive open for its whole life instead of reopening it
// by name for each entry: a file renamed or deleted while mounted still
// serves its own bytes, and a name that now lies inside the mount (an
// archive mounted at its own path) is never looked up again.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/byte_source.h"
#include "common/result.h"

namespace bootnest::archivefs {

// An archive file open for positioned reads from any thread at once.
class ArchiveFile : public RandomSource {
public:
    // Whether the file still holds what was mounted: fails with a message
    // when it was written to since it was opened.
    virtual Status CheckUnchanged() = 0;
};

using ArchiveFileRef = std::shared_ptr<ArchiveFile>;

// Sequential reads with seeks over a shared archive file, for one entry
// reader: the position is this reader's own.
class ArchiveStreamSource final : public PositionedStream {
public:
    explicit ArchiveStreamSource(ArchiveFileRef file) : file_(std::move(file)) {}

private:
    long ReadFrom(int64_t pos, void *buf, size_t n) override { return file_->ReadAt(pos, buf, n); }

    ArchiveFileRef file_;
};

// Random access for directory walks: reads go through a window of one
// block, so that records lying close together cost one read of the file.
class WindowedSource final : public RandomSource {
public:
    explicit WindowedSource(RandomSource &file) : file_(file) {}
    int64_t Size() override { return file_.Size(); }
    long ReadAt(int64_t pos, void *buf, size_t n) override;

private:
    static constexpr size_t kWindow = 64 * 1024;
    RandomSource &file_;
    std::vector<uint8_t> window_;
    int64_t windowStart_ = -1;  // file position of window_[0], -1 when empty
};

}  // namespace bootnest::archivefs
