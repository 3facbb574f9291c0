// zlib_command.h -- the zlib command: checksums and one-shot compression.
#pragma once
#include <tcl.h>
extern "C" int Zlib_Init(Tcl_Interp *interp);
