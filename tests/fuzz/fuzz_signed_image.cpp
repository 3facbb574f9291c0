// fuzz_signed_image.cpp -- libFuzzer target: finding an archive's end before
// a PE certificate table, then walking the archive there, over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "common/byte_source.h"
#include "crapvfs/crap_record.h"
#include "crapvfs/signed_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace bootnest;
    MemorySource whole(data, size);
    const int64_t end = crapvfs::ArchiveEnd(whole);
    // The end found lies within the file, after a whole end record.
    if (end < 0 || end > static_cast<int64_t>(size) ||
        (end < static_cast<int64_t>(size) && end < static_cast<int64_t>(crapvfs::kRecordSize))) {
        __builtin_trap();
    }
    crapvfs::CutSource source(whole, end);
    int64_t records = 0;
    Status status = crapvfs::WalkArchive(source, nullptr, [&](const crapvfs::WalkedRecord &walked) {
        if (walked.dataOffset + walked.record.storedSize > end) __builtin_trap();
        records++;
        return Status::Ok();
    });
    volatile int64_t sink = records + status.ok();
    (void)sink;
    return 0;
}
