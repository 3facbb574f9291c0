// app_init.h -- the runtime's application initialisation: the boot.
#pragma once

#include <tcl.h>

// Boots the application attached to the running executable: the runtime
// package, the mount of the executable's own archive at /bootnestvfs, the
// script libraries inside it, Tcl, Tk and the linked packages, boot.tcl, and
// main.tcl as the startup script of a wrapped application. Returns TCL_OK;
// on any failure shows "Error in Wish" with the interpreter's result and
// ends the process with status 1.
extern "C" int Bootnest_AppInit(Tcl_Interp *interp);
