// crap_writer.cpp -- CRAP entries and archives through the streaming encoders.
#include "miniarc/crap_writer.h"

#include <cstdio>

namespace bootnest::miniarc {

namespace ff = crapvfs::file_field;

// Only the second byte is checked for a colon: "C:/dir/a" becomes "dir/a", and "//a" keeps one
// slash as "/a".
std::string NormaliseEntryName(const std::string &name) {
    std::string result = name;
    if (result.size() >= 2 && result[1] == ':') result.erase(0, 2);
    if (!result.empty() && result[0] == '/') result.erase(0, 1);
    return result;
}

// Every codec but Deflate and Lzma, Store included, is recorded as '0'.
char MethodLetter(Codec codec) {
    switch (codec) {
    case Codec::Deflate: return 'Z';
    case Codec::Lzma: return 'L';
    default: return '0';
    }
}

// The decimal text, minus sign included, needs room for a zero byte: a width-12 field takes
// 99999999999 but not 100000000000.
bool FitsCrapField(int64_t value, crapvfs::Field field) {
    char text[32];
    int length = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    return length > 0 && static_cast<size_t>(length) < field.width;
}

// The size check follows the encoding, so an entry that fails it has already written its bytes to
// out.
Result<crapvfs::FileRecord> WriteCrapEntry(ByteReader &in, ByteWriter &out,
                                           const CrapEntrySpec &spec) {
    EncodeOptions options;
    options.codec = spec.codec;
    options.level = spec.level;
    options.bufferSize = spec.bufferSize;
    options.key = spec.key;
    options.sizeHint = spec.sizeHint;
    options.threads = spec.threads;
    Result<EncodeTotals> totals = Encode(in, out, options);
    if (!totals) return totals.error();

    crapvfs::FileRecord record;
    record.method = MethodLetter(spec.codec);
    record.name = spec.name;
    // A count above INT64_MAX would turn negative here, so the check below also tests the unsigned
    // totals.
    record.fileSize = static_cast<int64_t>(totals->bytesIn);
    record.storedSize = static_cast<int64_t>(totals->bytesOut);
    record.mtime = spec.mtime;
    record.core = spec.core;
    record.encrypted = !spec.key.empty();
    record.dataOffset = spec.dataOffset;
    // Eleven decimal digits: about 93 GiB.
    if (totals->bytesIn > INT64_MAX / 2 || totals->bytesOut > INT64_MAX / 2 ||
        !FitsCrapField(record.fileSize, ff::kFileSize) ||
        !FitsCrapField(record.storedSize, ff::kStoredSize) ||
        !FitsCrapField(record.dataOffset, ff::kDataOffset)) {
        return MakeError("file too large for a CRAP entry: sizes and offsets must stay below"
                         " 10^11 bytes");
    }
    return record;
}

Status CrapArchiveWriter::WriteRecord(const crapvfs::FileRecord &record) {
    uint8_t raw[crapvfs::kRecordSize];
    crapvfs::EncodeFileRecord(record, raw);
    return out_.Write(raw, sizeof raw);
}

// Writes a zeroed record-sized placeholder; the first one reserved becomes the first record the
// end record points to.
Result<int64_t> CrapArchiveWriter::ReserveRecord() {
    int64_t pos = out_.Tell();
    if (pos < 0) return MakeError("cannot tell the output position");
    uint8_t blank[crapvfs::kRecordSize] = {};
    if (Status s = out_.Write(blank, sizeof blank); !s) return s.error();
    if (firstRecord_ < 0) firstRecord_ = pos;
    return pos;
}

// The end position is taken first and restored afterwards, so the next entry follows this data
// instead of overwriting it.
Status CrapArchiveWriter::CompleteRecord(int64_t recordPos, const crapvfs::FileRecord &record) {
    int64_t end = out_.Tell();
    if (end < 0) return MakeError("cannot tell the output position");
    if (Status s = out_.Seek(recordPos); !s) return s;
    if (Status s = WriteRecord(record); !s) return s;
    return out_.Seek(end);
}

// firstRecord_ is saved before ReserveRecord may set it, and lastStart_ lies before the reserved
// record, so DropLast removes record and data together.
Result<int64_t> CrapArchiveWriter::BeginEntry() {
    firstBeforeLast_ = firstRecord_;
    lastStart_ = out_.Tell();
    if (contiguous_) return int64_t{-1};
    return ReserveRecord();
}

Result<crapvfs::FileRecord> CrapArchiveWriter::Add(ByteReader &in, CrapEntrySpec spec) {
    Result<int64_t> recordPos = BeginEntry();
    if (!recordPos) return recordPos.error();
    // Taken after the reservation: in the interleaved layout an entry begun at 0 has its data at
    // kRecordSize.
    spec.dataOffset = out_.Tell();
    if (spec.dataOffset < 0) return MakeError("cannot tell the output position");
    Result<crapvfs::FileRecord> record = WriteCrapEntry(in, out_, spec);
    // On failure the blank record and partial data stay in the output, still marked for DropLast.
    if (!record) return record;
    if (contiguous_) {
        pending_.push_back(*record);
    } else if (Status s = CompleteRecord(*recordPos, *record); !s) {
        return s.error();
    }
    return record;
}

// Only maxInput is set, so at most storedSize bytes are copied; the record keeps its sizes and
// flags, only dataOffset changes.
Status CrapArchiveWriter::AddStored(crapvfs::FileRecord record, ByteReader &stored) {
    Result<int64_t> recordPos = BeginEntry();
    if (!recordPos) return recordPos.error();
    record.dataOffset = out_.Tell();
    EncodeOptions copy;
    copy.maxInput = static_cast<uint64_t>(record.storedSize);
    Result<EncodeTotals> totals = Encode(stored, out_, copy);
    if (!totals) return totals.error();
    if (totals->bytesIn != static_cast<uint64_t>(record.storedSize)) {
        return MakeError("entry \"" + record.name + "\" ends before its stored size");
    }
    if (contiguous_) {
        pending_.push_back(record);
        return Status::Ok();
    }
    return CompleteRecord(*recordPos, record);
}

Status CrapArchiveWriter::DropLast() {
    // One step only: lastStart_ returns to -1, so a second call fails until another entry begins.
    if (lastStart_ < 0) return MakeError("no entry to take back");
    if (contiguous_ && !pending_.empty()) pending_.pop_back();
    firstRecord_ = firstBeforeLast_;
    Status s = out_.Seek(lastStart_);
    lastStart_ = -1;
    return s;
}

// Contiguous layout: records follow all data and the first becomes firstRecord_; interleaved: it
// comes from the first reservation or ContinueAfter.
Status CrapArchiveWriter::Finish(const std::string &password) {
    if (contiguous_) {
        int64_t pos = out_.Tell();
        if (pos < 0) return MakeError("cannot tell the output position");
        // With nothing pending firstRecord_ keeps its value, normally -1, and the check below
        // refuses the archive.
        if (!pending_.empty()) firstRecord_ = pos;
        for (const crapvfs::FileRecord &record : pending_) {
            if (Status s = WriteRecord(record); !s) return s;
        }
    }
    if (firstRecord_ < 0) {
        // A reader would look for the records at the start of the host file
        // and call the archive damaged.
        return MakeError("nothing to write: an archive needs at least one entry");
    }
    crapvfs::EndRecord end;
    end.contiguous = contiguous_;
    end.firstRecordOffset = firstRecord_;
    end.password = password;
    uint8_t raw[crapvfs::kRecordSize];
    crapvfs::EncodeEndRecord(end, raw);
    return out_.Write(raw, sizeof raw);
}

}  // namespace bootnest::miniarc
