// load_library.h -- loading binary extensions that lie in an archive.
#pragma once

#include <tcl.h>

namespace bootnest::archivefs {

// The file systems' load callback (Tcl_FSLoadFileProc2). Copies the library
// at pathPtr into an anonymous file in memory and loads it from there, so
// that no temporary folder needs to allow running code and nothing is left
// behind. Where the system has no such file, fails with errno EXDEV, which
// makes Tcl fall back on its own temporary copy. Other failures leave their
// message in interp.
int LoadFromArchive(Tcl_Interp *interp, Tcl_Obj *pathPtr, Tcl_LoadHandle *handlePtr,
                    Tcl_FSUnloadFileProc **unloadProcPtr, int flags) noexcept;

}  // namespace bootnest::archivefs
