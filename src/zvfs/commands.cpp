// commands.cpp -- the zvfs package: the shared mount and unmount commands.
#include "zvfs/commands.h"

#include "zvfs/zip_filesystem.h"

extern "C" int Zvfs_Init(Tcl_Interp *interp) {
    bootnest::zvfs::ZipFilesystem().InitInterp(interp);
    return TCL_OK;
}
