// package.cpp -- the bootnest package: Bootnest_Init and the order in which
// it brings the runtime's commands into an interpreter.
#include "shell/package.h"

#include "commands/zlib_command.h"
#include "common/args.h"
#include "crapvfs/commands.h"
#include "setup/extract_command.h"
#include "setup/process_commands.h"
#include "shell/commands.h"
#include "shell/linked_packages.h"
#include "windows/commands.h"
#include "zvfs/commands.h"

extern "C" int Bootnest_Init(Tcl_Interp *interp) {
    using namespace bootnest;
    using namespace bootnest::shell;
    if (!InitTclLibrary(interp)) return TCL_ERROR;
    if (Crapvfs_Init(interp) != TCL_OK) return TCL_ERROR;
    // Recorded with this interpreter, so that it counts as loaded here and
    // `load {} bootnest` can give other interpreters the same commands. No
    // safe-init procedure: safe interpreters cannot load it that way.
    RecordStaticPackage(interp, "bootnest", Bootnest_Init, nullptr);

    CreateCommand(interp, "bootnest::librarypath", LibraryPathObjCmd);
    CreateCommand(interp, "bootnest::loadTk", LoadTkObjCmd);
    CreateCommand(interp, "bootnest::loadItcl", LoadItclObjCmd);
    CreateCommand(interp, "bootnest::loadThread", LoadThreadObjCmd);
    CreateCommand(interp, "bootnest::loadMiniarc", LoadMiniarcObjCmd);
    windows::CreateWindowsCommands(interp);

    CreateSystemCommands(interp);
    setup::CreateExtractCommand(interp);
    setup::CreateProcessCommands(interp);
    Zlib_Init(interp);
    Zvfs_Init(interp);
    return TCL_OK;
}
