// module_packages.cpp -- the loadable module takes Tk from the Tcl
// installation it is loaded into, and reaches Tcl through its stubs table.
#include "shell/linked_packages.h"

namespace bootnest::shell {

namespace {

int TkInit(Tcl_Interp *interp) {
    return Tcl_PkgRequire(interp, "Tk", "8.6", 0) ? TCL_OK : TCL_ERROR;
}

}  // namespace

const LinkedPackage kTkPackages[3] = {
    {"tk", TkInit, nullptr},
    {"tile", TileInit, nullptr},
    {"tkpng", TkpngInit, nullptr},
};
const LinkedPackage kItclPackage = {"Itcl", ItclInit, nullptr};

bool InitTclLibrary(Tcl_Interp *interp) { return Tcl_InitStubs(interp, "8.6", 0) != nullptr; }

void RecordStaticPackage(Tcl_Interp *interp, const char *name, Tcl_PackageInitProc *init,
                         Tcl_PackageInitProc *safeInit) {
    tclStubsPtr->tcl_StaticPackage(interp, name, init, safeInit);
}

void FindExecutable(const char *argv0) { tclStubsPtr->tcl_FindExecutable(argv0); }

}  // namespace bootnest::shell
