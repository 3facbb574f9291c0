// zip_walker.cpp -- the ZIP format's part of a mount: the end record and the
// central directory's records as index entries.
#include "zvfs/zip_walker.h"

#include "platform/platform.h"

namespace bootnest::zvfs {

namespace {

// The broken-down local time of the present moment, whose daylight-saving
// flag every converted time takes.
std::tm LocalNow() {
    std::time_t now = std::time(nullptr);
    std::tm fields{};
    // The reentrant form: mounts may run in several threads at once.
    if (!platform::LocalTime(static_cast<int64_t>(now), &fields)) return std::tm{};
    return fields;
}

}  // namespace

archivefs::EntryData EntryDataOf(const CentralRecord &record, DosClock *clock) {
    archivefs::EntryData data;
    data.isDirectory = record.isDirectory;
    data.method = MethodOfCode(record.method);
    data.formatMethod = record.method;
    data.mtime = clock->ToUnix(record.dosDate, record.dosTime);
    data.dataOffset = record.localHeaderOffset;
    data.uncompressedSize = record.uncompressedSize;
    data.compressedSize = record.compressedSize;
    data.encrypted = (record.flags & kFlagEncrypted) != 0;
    data.crc = record.crc;
    return data;
}

Status ZipRecordWalker::ReadEnd(RandomSource &source) {
    Result<ZipEndRecord> end = ReadEndRecord(source);
    if (!end) return end.error();
    end_ = *end;
    return Status::Ok();
}

Status ZipRecordWalker::Walk(RandomSource &source, const archivefs::RecordSink &add) {
    DosClock clock(LocalNow());
    return WalkCentralDirectory(source, end_, [&](const CentralRecord &record) {
        return add(record.name, EntryDataOf(record, &clock));
    });
}

}  // namespace bootnest::zvfs
