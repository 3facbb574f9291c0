// crap_walker.h -- the CRAP format's part of a mount: the end-record check
// and the FILE records as index entries.
#pragma once

#include <functional>

#include "archivefs/record_walker.h"
#include "crapvfs/crap_record.h"

namespace bootnest::crapvfs {

// What a FILE record gives its entry (never a directory: CRAP has none).
archivefs::EntryData EntryDataOf(const WalkedRecord &walked);

class CrapRecordWalker final : public archivefs::RecordWalker {
public:
    // Sees every record the index took, its raw bytes included.
    using Observer = std::function<void(const WalkedRecord &)>;

    explicit CrapRecordWalker(Observer onRecord = nullptr) : onRecord_(std::move(onRecord)) {}

    // Fails with "bad end of central directory record" unless the file's
    // last 256 bytes are an end record, or those just before the certificate
    // table of a signed program.
    Status ReadEnd(RandomSource &source) override;
    // In the contiguous layout, the records between the first one and the
    // end record.
    size_t ExpectedRecords() const override { return expected_; }
    // WalkArchive's walk and its failures.
    Status Walk(RandomSource &source, const archivefs::RecordSink &add) override;

private:
    Observer onRecord_;
    size_t expected_ = 0;
    int64_t end_ = 0;  // where the archive ends: before a signature, if any
};

}  // namespace bootnest::crapvfs
