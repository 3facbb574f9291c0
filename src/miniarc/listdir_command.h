// listdir_command.h -- miniarc::archive::listdir, the folder listing of the
// miniarc::archive script layer.
#pragma once

#include <tcl.h>

namespace bootnest::miniarc {

int ListdirObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept;

}  // namespace bootnest::miniarc
