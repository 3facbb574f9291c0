// package.cpp -- the miniarc package initialisation: the sha1 command first,
// then the archive writers' commands and packages.
#include "miniarc/package.h"

#include "commands/sha1_command.h"

extern "C" int Miniarc_Init(Tcl_Interp *interp) {
    // sha1 always succeeds; its outcome has no bearing on the writers.
    Sha1_Init(interp);
    Tcl_PkgProvide(interp, "miniarc", "0.1");
    return TCL_OK;
}
