// commands.h -- the system commands, bootnest::Windows::*.
#pragma once

#include <tcl.h>

namespace bootnest::windows {

// Creates bootnest::Windows::dll, guid, drive, getFolder and createShortcut,
// in that order.
void CreateWindowsCommands(Tcl_Interp *interp);

// bootnest::Windows::createShortcut shortcutPath ?-option value ...?
int CreateShortcutObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept;

}  // namespace bootnest::windows
