// linked_packages.cpp -- Tile, tkpng, [incr Tcl] and Thread for both builds.
#include "shell/linked_packages.h"

namespace bootnest::shell {

namespace {

// Provides name at version once Tk is there, since the package is Tk's own.
int ProvideOnTk(Tcl_Interp *interp, const char *name, const char *version) {
    if (!Tcl_PkgPresent(interp, "Tk", nullptr, 0) && !Tcl_PkgRequire(interp, "Tk", "8.6", 0)) {
        return TCL_ERROR;
    }
    return Tcl_PkgProvide(interp, name, version);
}

}  // namespace

// Tk 8.6 has the themed widgets built in and keeps "tile" 0.8.6 as their
// compatibility name.
int TileInit(Tcl_Interp *interp) { return ProvideOnTk(interp, "tile", "0.8.6"); }

// Tk 8.6 reads and writes PNG photo images itself.
int TkpngInit(Tcl_Interp *interp) { return ProvideOnTk(interp, "tkpng", "0.7"); }

int ItclInit(Tcl_Interp *interp) {
    return Tcl_PkgRequire(interp, "Itcl", nullptr, 0) ? TCL_OK : TCL_ERROR;
}

int ThreadInit(Tcl_Interp *interp) {
    return Tcl_PkgRequire(interp, "Thread", nullptr, 0) ? TCL_OK : TCL_ERROR;
}

const LinkedPackage kThreadPackage = {"thread", ThreadInit, nullptr};

}  // namespace bootnest::shell
