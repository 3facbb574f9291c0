// library_path.cpp -- bootnest::librarypath: reads or replaces Tcl's library
// path, and looks the system encoding up again below the new directory.
#include <tclInt.h>

#include "common/tcl_handles.h"

#include "shell/commands.h"
#include "shell/linked_packages.h"
#include "platform/platform.h"

namespace bootnest::shell {

void SearchEncodingsBelow(Tcl_Obj *libraryDir) {
    ObjRef encodingDir(Tcl_NewStringObj("encoding", -1));
    Tcl_Obj *name = encodingDir.get();
    Tcl_Obj *joined = Tcl_FSJoinToPath(libraryDir, 1, &name);
    ObjRef searchPath(Tcl_DuplicateObj(Tcl_GetEncodingSearchPath()));
    Tcl_ListObjReplace(nullptr, searchPath.get(), 0, 0, 1, &joined);
    Tcl_SetEncodingSearchPath(searchPath.get());
}

void ResetSystemEncoding() {
    std::string encoding = platform::SystemEncodingName();
    Tcl_DString fromEnvironment;
    Tcl_DStringInit(&fromEnvironment);
    const char *name = encoding.empty() ? Tcl_GetEncodingNameFromEnvironment(&fromEnvironment)
                                        : encoding.c_str();
    Tcl_SetSystemEncoding(nullptr, name);  // left as it was when not found
    Tcl_DStringFree(&fromEnvironment);
}

int LibraryPathObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept {
    if (objc < 2) {
        Tcl_SetObjResult(interp, TclGetLibraryPath());
        return TCL_OK;
    }
    // The argument is always one directory, spaces and all; further
    // arguments are ignored.
    Tcl_Obj *directory = Tcl_DuplicateObj(objv[1]);
    TclSetLibraryPath(Tcl_NewListObj(1, &directory));

    SearchEncodingsBelow(objv[1]);
    ResetSystemEncoding();

    // Refresh Tcl's idea of the executable, unless argv0 is gone. argv0 may
    // name a script: the name kept is the one the program was started under
    // (links and all), else the platform's path of the executable.
    if (Tcl_GetVar2Ex(interp, "argv0", nullptr, TCL_GLOBAL_ONLY)) {
        std::string name;
        if (const char *current = Tcl_GetNameOfExecutable()) {
            Tcl_DString native;
            name = Tcl_UtfToExternalDString(nullptr, current, -1, &native);
            Tcl_DStringFree(&native);
        }
        if (name.empty()) name = platform::ModulePath();
        if (!name.empty()) FindExecutable(name.c_str());
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}

}  // namespace bootnest::shell
