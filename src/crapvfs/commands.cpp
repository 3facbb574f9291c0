// commands.cpp -- the crapvfs package: the shared mount and unmount commands
// (with -infoarray) and crapvfs::setPassword.
#include "crapvfs/commands.h"

#include "common/args.h"
#include "crapvfs/crap_filesystem.h"
#include "crapvfs/password.h"

namespace bootnest::crapvfs {

namespace {

// crapvfs::setPassword password -- an empty password clears the stored one.
int SetPasswordObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept {
    if (!CheckArgCount(interp, objc, objv, 1, 1, "password")) return TCL_ERROR;
    SetPassword(ByteString(objv[1]));
    Tcl_ResetResult(interp);
    return TCL_OK;
}

}  // namespace

}  // namespace bootnest::crapvfs

extern "C" int Crapvfs_Init(Tcl_Interp *interp) {
    using namespace bootnest;
    using namespace bootnest::crapvfs;
    CrapFilesystem().InitInterp(interp);
    CreateCommand(interp, "crapvfs::setPassword", SetPasswordObjCmd);
    return TCL_OK;
}
