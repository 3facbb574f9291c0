// process_commands.h -- what an installer or uninstaller asks about its own
// process: stop requests and the removal of its own program file.
#pragma once

#include <tcl.h>

namespace bootnest::setup {

// Creates bootnest::stopRequests and bootnest::removeProgram in interp.
void CreateProcessCommands(Tcl_Interp *interp);

}  // namespace bootnest::setup
