// system_command.cpp -- TclX's system command: runs a command line and gives
// its exit status.
#include <string>

#include "common/args.h"
#include "common/tcl_handles.h"
#include "shell/commands.h"
#include "platform/platform.h"

namespace bootnest::shell {

namespace {

// system cmdstr1 ?cmdstr2...? -- the words are joined as concat joins them.
int SystemObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept {
    if (objc < 2) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("wrong # args: %s cmdstr1 ?cmdstr2...?",
                                               Tcl_GetString(objv[0])));
        return TCL_ERROR;
    }
    std::string text = Tcl_GetString(ObjRef(Tcl_ConcatObj(objc - 1, objv + 1)).get());

    // What the script printed so far comes before what the program prints.
    if (Tcl_Channel out = Tcl_GetStdChannel(TCL_STDOUT)) Tcl_Flush(out);
    Result<int> status = platform::RunSystemCommand(text);
    if (!status) return SetError(interp, status.message());
    Tcl_SetObjResult(interp, Tcl_NewIntObj(*status));
    return TCL_OK;
}

}  // namespace

void CreateSystemCommands(Tcl_Interp *interp) {
    // A script's own system command, where there is one, stays.
    if (!Tcl_FindCommand(interp, "system", nullptr, 0)) CreateCommand(interp, "system", SystemObjCmd);
    CreateCommand(interp, "tclx_system", SystemObjCmd);
}

}  // namespace bootnest::shell
