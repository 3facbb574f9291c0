// commands.cpp -- the crapvfs package: crapvfs::mount, crapvfs::unmount and
// crapvfs::setPassword.
#include "crapvfs/commands.h"

#include "archivefs/archive_filesystem.h"
#include "common/args.h"
#include "crapvfs/crap_filesystem.h"
#include "crapvfs/crap_mount.h"
#include "crapvfs/password.h"

namespace bootnest::crapvfs {

namespace {

const char *const mountOptions[] = {"-infoarray", nullptr};
enum class MountOption { InfoArray };

// crapvfs::mount ?-infoarray arrayName? ?crapFile? ?mountPoint?
int MountObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept {
    if (!CheckArgCount(interp, objc, objv, 0, 4, "?options? ?crapFile? ?mountPoint?")) return TCL_ERROR;
    Tcl_Obj *infoArray = nullptr;
    int first = ParseOptions<MountOption>(interp, objc, objv, 1, mountOptions,
                                          [&](MountOption, Tcl_Obj *value) {
                                              infoArray = value;
                                              return true;
                                          });
    if (first < 0) return TCL_ERROR;
    int remaining = objc - first;
    archivefs::ArchiveFilesystem &filesystem = CrapFilesystem();
    if (remaining == 0) {
        Tcl_SetObjResult(interp, filesystem.ArchivePaths());
        return TCL_OK;
    }
    if (remaining == 2) {
        return crapMount(interp, Tcl_GetString(objv[first]), Tcl_GetString(objv[first + 1]), infoArray);
    }
    std::string mountPoint;
    if (!filesystem.FindMountPoint(Tcl_GetString(objv[first]), &mountPoint)) {
        return SetError(interp, "archive not mounted by crapvfs");
    }
    Tcl_SetObjResult(interp, Tcl_NewStringObj(mountPoint.c_str(), -1));
    return TCL_OK;
}

// crapvfs::unmount mountPoint
int UnmountObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept {
    if (!CheckArgCount(interp, objc, objv, 1, 1, "mountPoint")) return TCL_ERROR;
    return crapUnmount(interp, Tcl_GetString(objv[1]));
}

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
    CrapFilesystem().InitInterp(interp, "crapvfs", MountObjCmd, UnmountObjCmd);
    CreateCommand(interp, "crapvfs::setPassword", SetPasswordObjCmd);
    return TCL_OK;
}
