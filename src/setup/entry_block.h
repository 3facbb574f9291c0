// entry_block.h -- a payload block read straight from the mounted archive
// file: the stored bytes of one archive entry, expanded by the entry reader,
// with a read position of the worker's own.
#pragma once

#include <memory>

#include "archivefs/archive_file.h"
#include "archivefs/entry_reader.h"
#include "common/result.h"
#include "setup/extractor.h"

namespace bootnest::setup {

// Positions an entry reader on the entry laid out as layout in file, which
// serves positioned reads from any thread. Fails with the reader's message.
Result<std::unique_ptr<BlockStream>> OpenEntryBlock(archivefs::ArchiveFileRef file,
                                                    const archivefs::EntryLayout &layout);

}  // namespace bootnest::setup
