// zip_walker.h -- the ZIP format's part of a mount: the end record and the
// central directory's records as index entries.
#pragma once

#include <ctime>

#include "archivefs/record_walker.h"
#include "zvfs/zip_directory.h"

namespace bootnest::zvfs {

// What a central directory record gives its entry; times through clock.
archivefs::EntryData EntryDataOf(const CentralRecord &record, DosClock *clock);

class ZipRecordWalker final : public archivefs::RecordWalker {
public:
    // ReadEndRecord's check and failures.
    Status ReadEnd(RandomSource &source) override;
    // The end record's count of central records.
    size_t ExpectedRecords() const override { return end_.recordCount; }
    // WalkCentralDirectory's walk and failures. Times are local times,
    // taking the daylight-saving flag of the moment of the walk.
    Status Walk(RandomSource &source, const archivefs::RecordSink &add) override;

private:
    ZipEndRecord end_;
};

}  // namespace bootnest::zvfs
