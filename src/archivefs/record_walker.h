// record_walker.h -- what an archive format gives the shared mount sequence:
// the check of its end record and the walk over its directory records.
//
// ArchiveFilesystem::Mount opens the file, asks the walker to read the end
// record, starts the mount, lets the walker hand over every record and ends
// the mount. A format is a walker, a FilesystemSpec and nothing more.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "archivefs/archive_index.h"
#include "common/byte_source.h"
#include "common/result.h"

namespace bootnest::archivefs {

// Takes one record: its name as the archive stores it and what it gives the
// entry. A failure ends the walk with that failure.
using RecordSink = std::function<Status(std::string_view name, const EntryData &data)>;

class RecordWalker {
public:
    virtual ~RecordWalker() = default;
    // Reads the end record. Fails with the format's message when the file
    // does not end like one of its archives; nothing is mounted then.
    virtual Status ReadEnd(RandomSource &source) = 0;
    // How many records the end record promises, when the format says (0
    // otherwise): the index makes room for them at once. Valid after ReadEnd.
    virtual size_t ExpectedRecords() const { return 0; }
    // Hands every record to add, in file order, after ReadEnd succeeded.
    // Stops at the first failure, its own or add's.
    virtual Status Walk(RandomSource &source, const RecordSink &add) = 0;
};

}  // namespace bootnest::archivefs
