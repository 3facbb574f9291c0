// commands.h -- the zvfs package: its initialisation and commands.
#pragma once

#include <tcl.h>

// Registers the ZIP file system once per process, provides package zvfs 1.0
// and, in an interpreter that is not safe, creates zvfs::mount and
// zvfs::unmount. Returns TCL_OK.
extern "C" int Zvfs_Init(Tcl_Interp *interp);
