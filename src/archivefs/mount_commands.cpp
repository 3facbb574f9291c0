// mount_commands.cpp -- the mount and unmount commands of every archive file
// system (crapvfs::mount, zvfs::mount, ...), and its package's
// initialisation in an interpreter.
#include <string>
#include <vector>

#include "archivefs/archive_filesystem.h"
#include "common/args.h"

namespace bootnest::archivefs {

namespace {

int CountOptions(const char *const *options) {
    int count = 0;
    while (options && options[count]) ++count;
    return count;
}

// NAME::mount ?options? ?archive? ?mountPoint? -- with no archive the
// canonical paths of the mounted archives, with one the mount point of that
// archive, with two a new mount. The options are the format's mountOptions,
// each followed by its value; a file system without options takes none.
int MountObjCmd(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept {
    auto &filesystem = *static_cast<ArchiveFilesystem *>(clientData);
    const FilesystemSpec &spec = filesystem.spec();
    int optionCount = CountOptions(spec.mountOptions);
    std::string usage = std::string(optionCount ? "?options? " : "") + "?" + spec.archiveWord + "? ?mountPoint?";
    if (!CheckArgCount(interp, objc, objv, 0, 2 + 2 * optionCount, usage.c_str())) return TCL_ERROR;

    std::vector<Tcl_Obj *> optionValues(static_cast<size_t>(optionCount), nullptr);
    int first = 1;
    if (optionCount) {
        first = ParseOptions<int>(interp, objc, objv, 1, spec.mountOptions, [&](int option, Tcl_Obj *value) {
            optionValues[static_cast<size_t>(option)] = value;
            return true;
        });
        if (first < 0) return TCL_ERROR;
    }
    int remaining = objc - first;
    if (remaining == 0) {
        Tcl_SetObjResult(interp, filesystem.ArchivePaths());
        return TCL_OK;
    }
    if (remaining == 2) {
        return filesystem.Mount(interp, Tcl_GetString(objv[first]), Tcl_GetString(objv[first + 1]),
                                optionCount ? optionValues.data() : nullptr);
    }
    std::string mountPoint;
    if (!filesystem.FindMountPoint(Tcl_GetString(objv[first]), &mountPoint)) {
        return SetError(interp, std::string("archive not mounted by ") + spec.typeName);
    }
    Tcl_SetObjResult(interp, Tcl_NewStringObj(mountPoint.c_str(), -1));
    return TCL_OK;
}

// NAME::unmount mountPoint
int UnmountObjCmd(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept {
    if (!CheckArgCount(interp, objc, objv, 1, 1, "mountPoint")) return TCL_ERROR;
    return static_cast<ArchiveFilesystem *>(clientData)->Unmount(interp, Tcl_GetString(objv[1]));
}

}  // namespace

void ArchiveFilesystem::InitInterp(Tcl_Interp *interp) {
    RegisterOnce();
    Tcl_PkgProvide(interp, spec_.typeName, "1.0");
    if (Tcl_IsSafe(interp)) return;
    for (auto [command, proc] : {std::pair{"::mount", MountObjCmd}, std::pair{"::unmount", UnmountObjCmd}}) {
        std::string name = std::string(spec_.typeName) + command;
        Tcl_CreateObjCommand(interp, name.c_str(), proc, this, nullptr);
    }
}

}  // namespace bootnest::archivefs
