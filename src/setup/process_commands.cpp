// process_commands.cpp -- the Tcl face of stop requests.
//
//   bootnest::stopRequests catch|release|pending
//     catch: from now on Ctrl-C, SIGTERM and SIGHUP (on Windows the
//     console's Ctrl-C, Ctrl-Break and close) no longer end the process;
//     the first one is noted and a running bootnest::extract stops as if
//     cancelled. release: they end the process again. pending: the name of
//     the request noted since catch ("SIGINT", "CTRL_C"), or "".
#include "setup/process_commands.h"

#include "common/args.h"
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

}  // namespace

void CreateProcessCommands(Tcl_Interp *interp) {
    CreateCommand(interp, "bootnest::stopRequests", StopRequestsObjCmd);
}

}  // namespace bootnest::setup
