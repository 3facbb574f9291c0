// sha1_command.h -- the sha1 command: digests of strings and channels.
#pragma once
#include <tcl.h>
extern "C" int Sha1_Init(Tcl_Interp *interp);
