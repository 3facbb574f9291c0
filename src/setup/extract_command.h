// extract_command.h -- bootnest::extract, which puts an installer's payload
// on disk from a mounted archive.
#pragma once

#include <tcl.h>

namespace bootnest::setup {

// Creates bootnest::extract in interp.
void CreateExtractCommand(Tcl_Interp *interp);

}  // namespace bootnest::setup
