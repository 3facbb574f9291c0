// commands.cpp -- the zvfs package: zvfs::mount and zvfs::unmount.
#include "zvfs/commands.h"

#include <string>

#include "common/args.h"
#include "zvfs/zip_filesystem.h"
#include "zvfs/zip_mount.h"

namespace bootnest::zvfs {

namespace {

// zvfs::mount ?zipFile? ?mountPoint? -- with no argument the mounted archives,
// with one the mount point of that archive, with two a new mount.
int MountObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept {
    if (!CheckArgCount(interp, objc, objv, 0, 2, "?zipFile? ?mountPoint?")) return TCL_ERROR;
    archivefs::ArchiveFilesystem &filesystem = ZipFilesystem();
    if (objc == 1) {
        Tcl_SetObjResult(interp, filesystem.ArchivePaths());
        return TCL_OK;
    }
    if (objc == 2) {
        std::string mountPoint;
        if (!filesystem.FindMountPoint(Tcl_GetString(objv[1]), &mountPoint)) {
            return SetError(interp, "archive not mounted by zvfs");
        }
        Tcl_SetObjResult(interp, Tcl_NewStringObj(mountPoint.c_str(), -1));
        return TCL_OK;
    }
    bool mounted = false;
    if (zipMount(interp, Tcl_GetString(objv[1]), Tcl_GetString(objv[2]), &mounted) != TCL_OK) {
        return TCL_ERROR;
    }
    // A repeated mount changes nothing and says nothing.
    if (mounted) Tcl_SetObjResult(interp, objv[2]);
    return TCL_OK;
}

// zvfs::unmount mountPoint
int UnmountObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept {
    if (!CheckArgCount(interp, objc, objv, 1, 1, "mountPoint")) return TCL_ERROR;
    return zipUnmount(interp, Tcl_GetString(objv[1]));
}

}  // namespace

}  // namespace bootnest::zvfs

extern "C" int Zvfs_Init(Tcl_Interp *interp) {
    using namespace bootnest::zvfs;
    ZipFilesystem().InitInterp(interp, "zvfs", MountObjCmd, UnmountObjCmd);
    return TCL_OK;
}
