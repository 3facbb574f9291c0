// fuzz_crap_walk.cpp -- libFuzzer target: the CRAP record walk over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "common/byte_source.h"
#include "crapvfs/crap_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace bootnest;
    MemorySource source(data, size);
    crapvfs::EndRecord end;
    int64_t sum = 0;
    Status status = crapvfs::WalkArchive(source, &end, [&](const crapvfs::WalkedRecord &walked) {
        // Touch every field so the sanitizers see each byte the walk hands out.
        const crapvfs::FileRecord &record = walked.record;
        for (size_t n = 0; n < crapvfs::kRecordSize; ++n) sum += walked.raw[n];
        for (char c : record.name) sum += c;
        sum += record.method + record.fileSize + record.storedSize + record.mtime +
               record.core + record.encrypted + record.dataOffset;
        // What the walk promises about every record it hands out.
        if (record.fileSize < 0 || record.storedSize < 0 || walked.dataOffset < 0 ||
            walked.dataOffset + record.storedSize > static_cast<int64_t>(size) ||
            walked.recordOffset + static_cast<int64_t>(crapvfs::kRecordSize) > static_cast<int64_t>(size)) {
            __builtin_trap();
        }
        return Status::Ok();
    });
    sum += status.ok() + end.contiguous + end.firstRecordOffset + static_cast<int64_t>(end.password.size());
    volatile int64_t sink = sum;
    (void)sink;
    return 0;
}
