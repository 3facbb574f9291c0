// zip_command.h -- miniarc::zip::addfile.
#pragma once

#include <tcl.h>

namespace bootnest::miniarc {

// Tcl command callback; its result is the entry's compressed byte count.
int ZipAddfileObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept;

}  // namespace bootnest::miniarc
