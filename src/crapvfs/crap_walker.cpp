// crap_walker.cpp -- the CRAP format's part of a mount: the end-record check
// and the FILE records as index entries.
#include "crapvfs/crap_walker.h"

#include "crapvfs/signed_image.h"

namespace bootnest::crapvfs {

// Copies one walked FILE record into an index entry. The method letter is kept twice, mapped to a
// Method and as its raw byte. The narrowing and unsigned casts keep their values because
// WalkArchive refuses mtimes beyond 32 bits and negative sizes.
archivefs::EntryData EntryDataOf(const WalkedRecord &walked) {
    const FileRecord &record = walked.record;
    archivefs::EntryData data;
    data.isDirectory = false;
    data.method = MethodOfLetter(record.method);
    data.formatMethod = static_cast<uint8_t>(record.method);
    data.mtime = static_cast<int32_t>(record.mtime);
    data.dataOffset = walked.dataOffset;
    data.uncompressedSize = static_cast<uint64_t>(record.fileSize);
    data.compressedSize = static_cast<uint64_t>(record.storedSize);
    data.encrypted = record.encrypted;
    return data;
}

Status CrapRecordWalker::ReadEnd(RandomSource &whole) {
    // A signed program carries its certificate table after the archive.
    end_ = ArchiveEnd(whole);
    // Walk reuses end_, so ReadEnd must run first. With end_ still 0 the view is empty and the
    // walk finds no end record.
    CutSource source(whole, end_);
    uint8_t end[kRecordSize];
    const int64_t recordSize = static_cast<int64_t>(kRecordSize);
    int64_t size = source.Size();
    // The size test comes first so that the read position is never negative; a short read and a
    // wrong magic give the same message.
    if (size < recordSize || source.ReadAt(size - recordSize, end, kRecordSize) != static_cast<long>(kRecordSize) ||
        !IsEndRecord(end)) {
        return MakeError("bad end of central directory record");
    }
    EndRecord decoded = DecodeEndRecord(end);
    int64_t first = decoded.firstRecordOffset;
    // Only the contiguous layout with a first-record offset inside the file sets expected_.
    // Example: size 1280 and first 256 give (1280 - 256 - 256) / 256 = 3 records.
    if (decoded.contiguous && first >= 0 && first <= size - recordSize) {
        expected_ = static_cast<size_t>((size - recordSize - first) / recordSize);
    }
    return Status::Ok();
}

Status CrapRecordWalker::Walk(RandomSource &whole, const archivefs::RecordSink &add) {
    CutSource source(whole, end_);
    // The end record was already decoded in ReadEnd, hence nullptr. The observer sees a record
    // only after the index accepted it, and a failed add ends the walk.
    return WalkArchive(source, nullptr, [&](const WalkedRecord &walked) -> Status {
        Status added = add(walked.record.name, EntryDataOf(walked));
        if (added && onRecord_) onRecord_(walked);
        return added;
    });
}

}  // namespace bootnest::crapvfs
