// fuzz_crap_walk.cpp -- libFuzzer target: the CRAP record walk over arbitrary
// bytes, then the glob step over the names it hands out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_source.h"
#include "crapvfs/crap_record.h"
#include "glob_step.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace bootnest;
    MemorySource source(data, size);
    crapvfs::EndRecord end;
    uint64_t sum = 0;  // unsigned: the fields may hold any value, and their sum may wrap
    std::vector<fuzz::GlobRecord> names;
    Status status = crapvfs::WalkArchive(source, &end, [&](const crapvfs::WalkedRecord &walked) {
        // Touch every field so the sanitizers see each byte the walk hands out.
        const crapvfs::FileRecord &record = walked.record;
        for (size_t n = 0; n < crapvfs::kRecordSize; ++n) sum += walked.raw[n];
        for (char c : record.name) sum += static_cast<unsigned char>(c);
        for (int64_t field : {record.fileSize, record.storedSize, record.mtime, record.dataOffset}) {
            sum += static_cast<uint64_t>(field);
        }
        sum += static_cast<uint64_t>(record.method) + record.core + record.encrypted;
        // What the walk promises about every record it hands out.
        if (record.fileSize < 0 || record.storedSize < 0 || walked.dataOffset < 0 ||
            walked.dataOffset + record.storedSize > static_cast<int64_t>(size) ||
            walked.recordOffset + static_cast<int64_t>(crapvfs::kRecordSize) > static_cast<int64_t>(size)) {
            __builtin_trap();
        }
        names.push_back({record.name, false});
        return Status::Ok();
    });
    if (status.ok()) {
        // The end record's password field stands in for a script's pattern.
        fuzz::GlobStep(names, {"*", "~*", end.password});
    }
    sum += status.ok() + end.contiguous + static_cast<uint64_t>(end.firstRecordOffset) + end.password.size();
    volatile uint64_t sink = sum;
    (void)sink;
    return 0;
}
