// info_array.h -- crapvfs::mount's -infoarray: what the runtime learns about
// its own part of an archive while the records go by.
#pragma once

#include <tcl.h>

#include "crapvfs/crap_walker.h"

namespace bootnest::crapvfs {

// An observer for CrapRecordWalker that fills the array named arrayName in
// interp: element "headers" receives the FILE records up to and including
// the boot script's, and "offset" the position just after the boot script's
// data. The name object must outlive the walk.
CrapRecordWalker::Observer InfoArrayObserver(Tcl_Interp *interp, Tcl_Obj *arrayName);

}  // namespace bootnest::crapvfs
