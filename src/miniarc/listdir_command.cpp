// listdir_command.cpp -- miniarc::archive::listdir folder: the names in a
// folder of the native file system with the kind of each ("file",
// "directory", "link" or "other", as `file type` names the first three),
// from one listing of the folder. Walking a tree of small files with glob
// and `file type` costs more than writing them to the archive.
#include "miniarc/listdir_command.h"

#include "common/args.h"
#include "common/tcl_handles.h"
#include "platform/platform.h"

namespace bootnest::miniarc {

namespace {

const char *KindName(platform::FolderEntry::Kind kind) {
    switch (kind) {
    case platform::FolderEntry::Kind::File: return "file";
    case platform::FolderEntry::Kind::Directory: return "directory";
    case platform::FolderEntry::Kind::Link: return "link";
    default: return "other";
    }
}

}  // namespace

int ListdirObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept {
    if (!CheckArgCount(interp, objc, objv, 1, 1, "folder")) return TCL_ERROR;
    const void *native = Tcl_FSGetNativePath(objv[1]);
    if (!native) {
        return SetError(interp, "\"" + std::string(Tcl_GetString(objv[1])) +
                                    "\" is not a folder of the native file system");
    }
    Result<std::vector<platform::FolderEntry>> entries = platform::ListFolder(native);
    if (!entries) {
        return SetError(interp, "couldn't list \"" + std::string(Tcl_GetString(objv[1])) +
                                    "\": " + entries.message());
    }
    const char *encodingName = platform::FolderNameEncoding();
    Tcl_Encoding encoding = encodingName ? Tcl_GetEncoding(nullptr, encodingName) : nullptr;
    ObjRef result(Tcl_NewListObj(0, nullptr));
    Tcl_DString text;
    for (const platform::FolderEntry &entry : *entries) {
        Tcl_ExternalToUtfDString(encoding, entry.name.data(), static_cast<int>(entry.name.size()), &text);
        Tcl_ListObjAppendElement(nullptr, result.get(),
                                 Tcl_NewStringObj(Tcl_DStringValue(&text), Tcl_DStringLength(&text)));
        Tcl_ListObjAppendElement(nullptr, result.get(), Tcl_NewStringObj(KindName(entry.kind), -1));
        Tcl_DStringFree(&text);
    }
    if (encoding) Tcl_FreeEncoding(encoding);
    Tcl_SetObjResult(interp, result.get());
    return TCL_OK;
}

}  // namespace bootnest::miniarc
