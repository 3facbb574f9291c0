// zlib_command.cpp -- the zlib command (not written yet).
#include "commands/zlib_command.h"
extern "C" int Zlib_Init(Tcl_Interp *interp) { return TCL_OK; }
