// runtime_posix_packages.cpp -- the runtime's Tk is linked in.
#include "common/tk_header.h"

#include "shell/linked_packages.h"

namespace bootnest::shell {

const LinkedPackage kTkPackages[3] = {
    {"tk", Tk_Init, nullptr},
    {"tile", TileInit, nullptr},
    {"tkpng", TkpngInit, nullptr},
};
const LinkedPackage kItclPackage = {"Itcl", ItclInit, nullptr};

bool InitTclLibrary(Tcl_Interp *) { return true; }

void RecordStaticPackage(Tcl_Interp *interp, const char *name, Tcl_PackageInitProc *init,
                         Tcl_PackageInitProc *safeInit) {
    Tcl_StaticPackage(interp, name, init, safeInit);
}

void FindExecutable(const char *argv0) { Tcl_FindExecutable(argv0); }

}  // namespace bootnest::shell

namespace bootnest::shell {

// There is no registry package off Windows.
const LinkedPackage kBootPackages[] = {
    {"Tk", Tk_Init, Tk_SafeInit, true},
    {"tile", TileInit, nullptr, true},
    {"tkpng", TkpngInit, nullptr, true},
};
const size_t kBootPackageCount = sizeof kBootPackages / sizeof kBootPackages[0];

// Off Windows the terminal is the console, as for Tk's own windowing shell:
// Tk_MainEx reads commands from standard input. Tk's console window would
// stay hidden here and cost a second Tk start.
int CreateBootConsole(Tcl_Interp *) { return TCL_OK; }

}  // namespace bootnest::shell
