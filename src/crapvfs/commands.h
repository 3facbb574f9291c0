// commands.h -- the crapvfs package: its initialisation and commands.
#pragma once

#include <tcl.h>

// Registers the CRAP file system once per process, provides package crapvfs
// 1.0 and creates crapvfs::setPassword and, in an interpreter that is not
// safe, crapvfs::mount and crapvfs::unmount. Returns TCL_OK.
extern "C" int Crapvfs_Init(Tcl_Interp *interp);
