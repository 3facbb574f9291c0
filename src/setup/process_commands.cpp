// process_commands.cpp -- the Tcl face of stop requests and of removing the
// running program's file.
//
//   bootnest::stopRequests catch|release|pending
//     catch: from now on Ctrl-C, SIGTERM and SIGHUP (on Windows the
//     console's Ctrl-C, Ctrl-Break and close) no longer end the process;
//     the first one is noted and a running bootnest::extract stops as if
//     cancelled. release: they end the process again. pending: the name of
//     the request noted since catch ("SIGINT", "CTRL_C"), or "".
//
//   bootnest::removeProgram PATH
//     Removes the running program's file PATH so that its folder can go
//     too: unlinked off Windows; on Windows moved into the temporary folder,
//     or as a last resort marked to go at the next restart. Returns 1 when
//     the path is free now, 0 when it goes at the restart.
#include "setup/process_commands.h"

#include "common/args.h"
#include "platform/platform.h"
#include "setup/stop_request.h"

namespace bootnest::setup {

namespace {

const char *const kStopWords[] = {"catch", "pending", "release", nullptr};
enum class StopWord { Catch, Pending, Release };

int StopRequestsObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept {
    if (!CheckArgCount(interp, objc, objv, 1, 1, "catch|pending|release")) return TCL_ERROR;
    StopWord word;
    if (!GetIndex(interp, objv[1], kStopWords, "subcommand", &word)) return TCL_ERROR;
    switch (word) {
    case StopWord::Catch: CatchStopRequests(); break;
    case StopWord::Release: ReleaseStopRequests(); break;
    case StopWord::Pending: {
        std::string name = StopRequested();
        Tcl_SetObjResult(interp, Tcl_NewStringObj(name.c_str(), static_cast<int>(name.size())));
        break;
    }
    }
    return TCL_OK;
}

int RemoveProgramObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept {
    if (!CheckArgCount(interp, objc, objv, 1, 1, "path")) return TCL_ERROR;
    Tcl_Obj *normalized = Tcl_FSGetNormalizedPath(interp, objv[1]);
    if (!normalized) return TCL_ERROR;
    std::string path = Tcl_GetString(normalized);
    Result<bool> removed = platform::RemoveRunningProgram(path);
    if (!removed) return SetError(interp, "cannot remove \"" + path + "\": " + removed.message());
    Tcl_SetObjResult(interp, Tcl_NewBooleanObj(*removed));
    return TCL_OK;
}

}  // namespace

void CreateProcessCommands(Tcl_Interp *interp) {
    CreateCommand(interp, "bootnest::stopRequests", StopRequestsObjCmd);
    CreateCommand(interp, "bootnest::removeProgram", RemoveProgramObjCmd);
}

}  // namespace bootnest::setup
