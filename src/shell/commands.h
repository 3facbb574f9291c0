// commands.h -- the commands of the bootnest package.
#pragma once

#include <tcl.h>

namespace bootnest::shell {

// bootnest::librarypath ?directory?
int LibraryPathObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept;
// bootnest::loadTk, loadItcl, loadThread, loadMiniarc (arguments are ignored)
int LoadTkObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept;
int LoadItclObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept;
int LoadThreadObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept;
int LoadMiniarcObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept;
// Puts the encoding folder below libraryDir first on Tcl's encoding search path.
void SearchEncodingsBelow(Tcl_Obj *libraryDir);
// Looks the system encoding up again: the platform's name, else the environment's.
void ResetSystemEncoding();

// Creates system (unless a command of that name is visible) and tclx_system.
void CreateSystemCommands(Tcl_Interp *interp);

}  // namespace bootnest::shell
