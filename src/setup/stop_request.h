// stop_request.h -- whether the user or the system asked the process to stop
// (Ctrl-C, a hung-up terminal, a polite kill) while an installation was
// under way: noted instead of ending the process, so that the work can be
// undone first.
#pragma once

#include <string>

namespace bootnest::setup {

// From now on a stop request is noted and no longer ends the process. A
// request noted earlier is forgotten.
void CatchStopRequests();

// Stop requests end the process again; the one noted stays readable.
void ReleaseStopRequests();

// The name of the first request noted since CatchStopRequests ("SIGINT"),
// or empty.
std::string StopRequested();

}  // namespace bootnest::setup
