// zip_filesystem.h -- the "zvfs" Tcl file system over mounted ZIP archives.
#pragma once

#include "archivefs/archive_filesystem.h"

namespace bootnest::zvfs {

// The process's one ZIP file system: its index and its Tcl registration.
archivefs::ArchiveFilesystem &ZipFilesystem();

}  // namespace bootnest::zvfs
