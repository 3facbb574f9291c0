// gzip_command.h -- miniarc::gzip and miniarc::gunzip.
#pragma once

#include <tcl.h>

namespace bootnest::miniarc {

int GzipObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept;
int GunzipObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept;

}  // namespace bootnest::miniarc
