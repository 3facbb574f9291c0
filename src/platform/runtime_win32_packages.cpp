// runtime_win32_packages.cpp -- the Windows runtime has Tk, [incr Tcl] and
// Tcl's registry package linked in, and Tk's console window as its console.
#include "common/tk_header.h"

#include <itcl.h>

#include "shell/linked_packages.h"

// Tcl's registry package; the static Tcl library carries it, its header
// does not declare it.
extern "C" int Registry_Init(Tcl_Interp *interp);

namespace bootnest::shell {

const LinkedPackage kTkPackages[3] = {
    {"tk", Tk_Init, nullptr},
    {"tile", TileInit, nullptr},
    {"tkpng", TkpngInit, nullptr},
};
// Linked in, so initialised directly: there is no library for a package
// index to load.
const LinkedPackage kItclPackage = {"Itcl", Itcl_Init, nullptr};

bool InitTclLibrary(Tcl_Interp *) { return true; }

void RecordStaticPackage(Tcl_Interp *interp, const char *name, Tcl_PackageInitProc *init,
                         Tcl_PackageInitProc *safeInit) {
    Tcl_StaticPackage(interp, name, init, safeInit);
}

void FindExecutable(const char *argv0) { Tcl_FindExecutable(argv0); }

const LinkedPackage kBootPackages[] = {
    {"Tk", Tk_Init, Tk_SafeInit, true},
    {"tile", TileInit, nullptr, true},
    {"tkpng", TkpngInit, nullptr, true},
    {"registry", Registry_Init, nullptr},
};
const size_t kBootPackageCount = sizeof kBootPackages / sizeof kBootPackages[0];

// A GUI program has no terminal: Tk's console window is where commands are
// read when no startup script runs.
int CreateBootConsole(Tcl_Interp *interp) { return Tk_CreateConsoleWindow(interp); }

}  // namespace bootnest::shell
