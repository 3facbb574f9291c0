// sha1_command.cpp -- the sha1 command (not written yet).
#include "commands/sha1_command.h"
extern "C" int Sha1_Init(Tcl_Interp *interp) { return TCL_OK; }
