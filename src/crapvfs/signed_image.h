// signed_image.h -- archives appended to a signed Windows program: the
// certificate table that code signing adds after the archive.
#pragma once

#include <cstdint>

#include "common/byte_source.h"

namespace bootnest::crapvfs {

// Where the archive of a signed PE image ends. Code signing appends a
// certificate table to the file, padded to 8 bytes, and names it in the
// image's security directory; everything before it keeps its place. When
// source is a PE image whose security directory ends exactly at the end of
// the file, and the bytes between the archive's end record and the table are
// padding (at most 7 zeros), gives the position just after the end record.
// Gives -1 for every other file, including one that cannot be read. Looks
// for the end record's magic only: the walk checks the record itself.
int64_t ArchiveEndBeforeSignature(RandomSource &source);

// Where the archive appended to source ends: the end of the file when its
// last 256 bytes begin with "CRAP", else the end found before a certificate
// table, else the end of the file (where the walk then finds no end record).
int64_t ArchiveEnd(RandomSource &source);

// A view of source that ends at end: the archive walk then finds its end
// record in the view's last 256 bytes.
class CutSource final : public RandomSource {
public:
    CutSource(RandomSource &source, int64_t end) : source_(source), end_(end) {}
    int64_t Size() override { return end_; }
    long ReadAt(int64_t pos, void *buf, size_t n) override;

private:
    RandomSource &source_;
    int64_t end_;
};

}  // namespace bootnest::crapvfs
