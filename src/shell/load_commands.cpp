// load_commands.cpp -- bootnest::loadTk, loadItcl, loadThread, loadMiniarc:
// start packages the runtime carries in the calling interpreter.
#include "miniarc/package.h"
#include "shell/commands.h"
#include "shell/linked_packages.h"

namespace bootnest::shell {

namespace {

const LinkedPackage kMiniarcPackage = {"miniarc", Miniarc_Init, nullptr};

// Starts each package in turn and records it as a static package once it
// started, so that `load {} name` can start it in further interpreters.
// Stops at the first failure, leaving that package's message; what already
// started stays recorded. Success sets no result of its own.
int StartPackages(Tcl_Interp *interp, const LinkedPackage *packages, size_t count) {
    for (size_t i = 0; i < count; i++) {
        const LinkedPackage &package = packages[i];
        if (package.init(interp) == TCL_ERROR) return TCL_ERROR;
        RecordStaticPackage(interp, package.name, package.init, package.safeInit);
    }
    return TCL_OK;
}

}  // namespace

int LoadTkObjCmd(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[]) noexcept {
    return StartPackages(interp, kTkPackages, 3);
}

int LoadItclObjCmd(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[]) noexcept {
    return StartPackages(interp, &kItclPackage, 1);
}

int LoadThreadObjCmd(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[]) noexcept {
    return StartPackages(interp, &kThreadPackage, 1);
}

int LoadMiniarcObjCmd(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[]) noexcept {
    return StartPackages(interp, &kMiniarcPackage, 1);
}

}  // namespace bootnest::shell
