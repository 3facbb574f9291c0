// crap_filesystem.h -- the "crapvfs" Tcl file system over mounted CRAP archives.
#pragma once

#include "archivefs/archive_filesystem.h"

namespace bootnest::crapvfs {

// The process's one CRAP file system: its index and its Tcl registration.
archivefs::ArchiveFilesystem &CrapFilesystem();

// Mounts the CRAP archive appended to file at mountPoint, as
// `crapvfs::mount -infoarray infoArray file mountPoint` does (infoArray may
// be null). The runtime's boot mounts its own archive with this.
int MountWithInfo(Tcl_Interp *interp, const char *file, const char *mountPoint, Tcl_Obj *infoArray);

}  // namespace bootnest::crapvfs
