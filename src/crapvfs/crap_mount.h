// crap_mount.h -- mounting and unmounting CRAP archives.
#pragma once

#include <tcl.h>

namespace bootnest::crapvfs {

// Mounts the CRAP archive appended to file (opened through Tcl's channel
// layer, so it may lie in another mounted file system) at mountPoint. With
// infoArray, element "headers" of that array receives the FILE records up to
// and including the boot script's, and "offset" the position just after the
// boot script's data. The result is mountPoint as given, also when that pair
// was mounted already. On failure nothing stays mounted.
int crapMount(Tcl_Interp *interp, const char *file, const char *mountPoint, Tcl_Obj *infoArray);

// Removes every archive whose mount point, taken as a glob pattern with case
// ignored, matches name. With no match, appends name and
// " is not a crapvfs mount" to interp's result (when given) and fails.
int crapUnmount(Tcl_Interp *interp, const char *name);

}  // namespace bootnest::crapvfs
