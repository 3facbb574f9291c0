// zip_mount.h -- mounting and unmounting ZIP archives.
#pragma once

#include <tcl.h>

namespace bootnest::zvfs {

// Mounts the ZIP archive file (opened through Tcl's channel layer, so it may
// lie in another mounted file system) at mountPoint, reading its central
// directory into the zvfs index. *mounted tells whether this call made the
// mount: false when that pair was mounted already and nothing changed. Sets
// no result on success; on failure leaves the message and nothing mounted.
int zipMount(Tcl_Interp *interp, const char *file, const char *mountPoint, bool *mounted);

// Removes every archive whose mount point, taken as a glob pattern with case
// ignored, matches name. With no match, appends name and " is not a zvfs
// mount" to interp's result (when given) and fails.
int zipUnmount(Tcl_Interp *interp, const char *name);

}  // namespace bootnest::zvfs
