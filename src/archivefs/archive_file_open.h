// archive_file_open.h -- opening a mount's archive file through Tcl: a native
// file directly, one inside another mounted file system through its channel.
#pragma once

#include <tcl.h>

#include "archivefs/archive_file.h"

namespace bootnest::archivefs {

// Opens the archive file name (relative names against Tcl's current
// directory) for the life of a mount. On failure leaves Tcl's message in
// interp (when given) and returns null.
ArchiveFileRef OpenArchiveFile(Tcl_Interp *interp, const char *name);

}  // namespace bootnest::archivefs
