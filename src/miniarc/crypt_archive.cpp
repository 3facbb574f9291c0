// crypt_archive.cpp -- in-place RC4 encryption of a CRAP archive's entries.
//
// The archive is untrusted: the walk checks every record and every data
// range against the file before the first byte is changed, and it always
// moves forward, so it ends on any input.
#include "miniarc/crypt_archive.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "crapvfs/crap_record.h"
#include "crapvfs/rc4.h"

namespace bootnest::miniarc {

namespace {

using crapvfs::kRecordSize;
constexpr int64_t kRecord = static_cast<int64_t>(kRecordSize);
constexpr size_t kChunk = 8192;

// An entry to encrypt: where its record and its data lie.
struct Planned {
    int64_t recordPos;
    int64_t dataPos;
    int64_t storedSize;
};

Error BadRecord() { return MakeError("bad central file record"); }

bool ReadRecord(ArchiveFile &file, int64_t pos, uint8_t *record) {
    return pos >= 0 && file.ReadAt(pos, record, kRecordSize) == static_cast<long>(kRecordSize);
}

// Collects the entries to encrypt. endPos is where the end record lies.
Status Plan(ArchiveFile &file, int64_t endPos, const crapvfs::EndRecord &end,
            std::vector<Planned> *planned) {
    uint8_t record[kRecordSize];
    int64_t pos = end.firstRecordOffset;
    if (pos < 0 || pos > endPos) return BadRecord();
    // Data ranges of every entry, to refuse overlaps in the contiguous layout.
    std::vector<std::pair<int64_t, int64_t>> ranges;
    for (;;) {
        if (pos > endPos || !ReadRecord(file, pos, record)) return MakeError("truncated archive");
        if (crapvfs::IsEndRecord(record)) break;
        if (!crapvfs::IsFileRecord(record)) return BadRecord();
        crapvfs::FileRecord fields = crapvfs::DecodeFileRecord(record);
        if (fields.storedSize < 0) return BadRecord();
        int64_t dataPos = end.contiguous ? fields.dataOffset : pos + kRecord;
        if (dataPos < 0) return BadRecord();
        // Data must end before the end record; written as a difference so
        // that no sum overflows.
        if (dataPos > endPos || fields.storedSize > endPos - dataPos) {
            return MakeError("truncated archive");
        }
        ranges.emplace_back(dataPos, dataPos + fields.storedSize);
        if (!fields.core && !fields.encrypted) {
            planned->push_back({pos, dataPos, fields.storedSize});
        }
        // At least one record further each time.
        pos = end.contiguous ? pos + kRecord : dataPos + fields.storedSize;
    }
    if (end.contiguous) {
        // No entry's data may lie in the directory or in another's data.
        ranges.emplace_back(end.firstRecordOffset, pos + kRecord);
        std::sort(ranges.begin(), ranges.end());
        for (size_t i = 1; i < ranges.size(); ++i) {
            if (ranges[i].first < ranges[i - 1].second) return BadRecord();
        }
    }
    return Status::Ok();
}

Status EncryptEntry(ArchiveFile &file, const Planned &entry, const std::string &key) {
    crapvfs::Rc4State cipher;
    crapvfs::Rc4KeySchedule(reinterpret_cast<const uint8_t *>(key.data()), key.size(), &cipher);
    uint8_t buffer[kChunk];
    int64_t pos = entry.dataPos;
    int64_t left = entry.storedSize;
    while (left > 0) {
        size_t n = static_cast<size_t>(std::min<int64_t>(left, kChunk));
        if (file.ReadAt(pos, buffer, n) != static_cast<long>(n)) {
            return MakeError("truncated archive");
        }
        crapvfs::Rc4Crypt(&cipher, buffer, static_cast<long>(n));
        if (Status s = file.WriteAt(pos, buffer, n); !s) return s;
        pos += static_cast<int64_t>(n);
        left -= static_cast<int64_t>(n);
    }
    // The flag follows the data, so that a record never claims more than
    // has been done.
    uint8_t record[kRecordSize];
    if (!ReadRecord(file, entry.recordPos, record)) return MakeError("truncated archive");
    record[crapvfs::file_field::kEncryptFlag.offset] = 'E';
    return file.WriteAt(entry.recordPos, record, kRecordSize);
}

}  // namespace

Status EncryptArchive(ArchiveFile &file, const std::string &key,
                      const std::string &passwordText) {
    if (key.empty()) return MakeError("empty password: RC4 needs a key of at least one byte");
    int64_t size = file.Size();
    uint8_t endRecord[kRecordSize];
    if (size < kRecord || !ReadRecord(file, size - kRecord, endRecord) ||
        !crapvfs::IsEndRecord(endRecord)) {
        return MakeError("bad end of central directory record");
    }
    int64_t endPos = size - kRecord;
    crapvfs::EndRecord end = crapvfs::DecodeEndRecord(endRecord);

    std::vector<Planned> planned;
    if (Status s = Plan(file, endPos, end, &planned); !s) return s;
    for (const Planned &entry : planned) {
        if (Status s = EncryptEntry(file, entry, key); !s) return s;
    }

    crapvfs::Field field = crapvfs::end_field::kPassword;
    std::memset(endRecord + field.offset, 0, field.width);
    std::memcpy(endRecord + field.offset, passwordText.data(),
                std::min(passwordText.size(), field.width));
    return file.WriteAt(endPos, endRecord, kRecordSize);
}

}  // namespace bootnest::miniarc
