// crap_command.h -- the CRAP writer commands:
// miniarc::crap::{none,zlib,lzma}::addfile and miniarc::crap::cryptFile.
#pragma once

#include <tcl.h>

namespace bootnest::miniarc {

// Each has the Tcl object-command signature, so it can be registered with Tcl_CreateObjCommand.
int CrapNoneAddfileObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept;
int CrapZlibAddfileObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept;
int CrapLzmaAddfileObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept;
// Takes filename, password and encryptedPassword; the password's bytes are the RC4 key and
// encryptedPassword's text goes into the end record.
int CrapCryptFileObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept;

}  // namespace bootnest::miniarc
