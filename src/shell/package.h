// package.h -- the bootnest package: every command the runtime adds.
#pragma once

#include <tcl.h>

// Initialises the runtime package in interp: the CRAP file system and its
// commands first, then bootnest's own commands, TclX's system, zlib and the
// ZIP file system. Fails only when the CRAP file system cannot start.
extern "C" int Bootnest_Init(Tcl_Interp *interp);
