// package.cpp -- the miniarc package initialisation.
#include "miniarc/package.h"

#include "commands/sha1_command.h"

extern "C" int Miniarc_Init(Tcl_Interp *interp) {
    if (Sha1_Init(interp) != TCL_OK) return TCL_ERROR;
    return Tcl_PkgProvide(interp, "miniarc", "0.1");
}
