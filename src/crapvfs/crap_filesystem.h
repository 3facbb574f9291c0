// crap_filesystem.h -- the "crapvfs" Tcl file system over mounted CRAP archives.
#pragma once

#include "archivefs/archive_filesystem.h"

namespace bootnest::crapvfs {

// The process's one CRAP file system: its index and its Tcl registration.
archivefs::ArchiveFilesystem &CrapFilesystem();

}  // namespace bootnest::crapvfs
