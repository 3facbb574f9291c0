// package.h -- the miniarc package: archive writers for scripts.
#pragma once
#include <tcl.h>
extern "C" int Miniarc_Init(Tcl_Interp *interp);
