// linked_packages.h -- the packages the runtime carries but does not start:
// how each build brings them into an interpreter.
//
// The runtime has Tk linked in and finds [incr Tcl] and Thread in its
// attached archive; the loadable module takes all of them from the Tcl
// installation it is loaded into; the Windows runtime has [incr Tcl] linked
// in as well. Each build supplies its own definitions.
#pragma once

#include <tcl.h>

#include <cstddef>

namespace bootnest::shell {

struct LinkedPackage {
    const char *name;                 // the static package name recorded
    Tcl_PackageInitProc *init;
    Tcl_PackageInitProc *safeInit;    // null when the package has none
    bool needsTk = false;             // Tk or a package on it: needs a display
};

// Tk, then Tile, then tkpng, as bootnest::loadTk starts them.
extern const LinkedPackage kTkPackages[3];
extern const LinkedPackage kItclPackage;
extern const LinkedPackage kThreadPackage;

// Makes the Tcl library usable by this build (the module's stubs table).
// Returns false with a message in interp when the Tcl is unsuitable.
bool InitTclLibrary(Tcl_Interp *interp);

// Tcl_StaticPackage and Tcl_FindExecutable, which Tcl's stubs table offers
// only under their table names.
void RecordStaticPackage(Tcl_Interp *interp, const char *name, Tcl_PackageInitProc *init,
                         Tcl_PackageInitProc *safeInit);
void FindExecutable(const char *argv0);

// Tile and tkpng on top of Tk 8.6: its themed widgets and its PNG photos.
int TileInit(Tcl_Interp *interp);
int TkpngInit(Tcl_Interp *interp);
// Packages taken from the interpreter's package path.
int ItclInit(Tcl_Interp *interp);
int ThreadInit(Tcl_Interp *interp);

}  // namespace bootnest::shell

namespace bootnest::shell {

// Runtime only: the packages the boot starts in the main interpreter after
// Tcl_Init, in order (Tk, Tile, tkpng, and the registry where there is one).
extern const LinkedPackage kBootPackages[];
extern const size_t kBootPackageCount;

// Runtime only: gives the boot's main interpreter the console it reads
// commands from when no startup script runs.
int CreateBootConsole(Tcl_Interp *interp);

}  // namespace bootnest::shell
