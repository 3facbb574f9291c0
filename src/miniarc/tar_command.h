// tar_command.h -- miniarc::tar::addfile.
#pragma once

#include <tcl.h>

namespace bootnest::miniarc {

// Tcl command callback; for a regular file, its result counts data and padding bytes.
int TarAddfileObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept;

}  // namespace bootnest::miniarc
