// entry_block.h -- a payload block read straight from the archive file: the
// stored bytes of one archive entry, expanded by the entry reader, through a
// file handle of the worker's own.
#pragma once

#include <memory>
#include <string>

#include "archivefs/entry_reader.h"
#include "common/result.h"
#include "setup/extractor.h"

namespace bootnest::setup {

// Opens archive (a UTF-8 path of the host system) and positions an entry
// reader on the entry laid out as layout. Fails with the system's message
// when the archive cannot be opened.
Result<std::unique_ptr<BlockStream>> OpenEntryBlock(const std::string &archive,
                                                    const archivefs::EntryLayout &layout);

}  // namespace bootnest::setup
