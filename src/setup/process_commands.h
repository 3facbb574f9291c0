// process_commands.h -- what an installer or uninstaller asks about its own
// process: stop requests.
#pragma once

#include <tcl.h>

namespace bootnest::setup {

// Creates bootnest::stopRequests in interp.
void CreateProcessCommands(Tcl_Interp *interp);

}  // namespace bootnest::setup
