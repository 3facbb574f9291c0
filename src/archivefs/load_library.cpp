// load_library.cpp -- binary extensions loaded out of an archive through an
// anonymous file in memory rather than a copy in a temporary folder.
#include "archivefs/load_library.h"

#include <cerrno>

#include "common/tcl_handles.h"
#include "platform/platform.h"

namespace bootnest::archivefs {

namespace {

// Makes Tcl copy the library to a temporary file itself.
int FallBack() {
    Tcl_SetErrno(EXDEV);
    return TCL_ERROR;
}

}  // namespace

int LoadFromArchive(Tcl_Interp *interp, Tcl_Obj *pathPtr, Tcl_LoadHandle *handlePtr,
                    Tcl_FSUnloadFileProc **unloadProcPtr, int flags) noexcept {
    *unloadProcPtr = nullptr;
    Tcl_Channel chan = Tcl_FSOpenFileChannel(interp, pathPtr, "r", 0);
    if (!chan) return TCL_ERROR;
    ObjRef data(Tcl_NewObj());
    Tcl_SetChannelOption(nullptr, chan, "-translation", "binary");
    const int read = Tcl_ReadChars(chan, data.get(), -1, 0);
    const int readErrno = Tcl_GetErrno();
    Tcl_Close(nullptr, chan);
    if (read < 0) {
        if (interp) {
            Tcl_SetObjResult(interp, Tcl_ObjPrintf("couldn't load library \"%s\": %s",
                                                   Tcl_GetString(pathPtr), Tcl_ErrnoMsg(readErrno)));
        }
        return TCL_ERROR;
    }
    int size = 0;
    const unsigned char *bytes = Tcl_GetByteArrayFromObj(data.get(), &size);
    Result<platform::MemoryFile> memory =
        platform::MemoryFile::Create("bootnest-library", bytes, static_cast<size_t>(size));
    if (!memory) return FallBack();
    ObjRef memoryPath(Tcl_NewStringObj(memory->Path().c_str(), -1));
    const int code = Tcl_LoadFile(interp, memoryPath.get(), nullptr, flags, nullptr, handlePtr);
    if (code == TCL_OK) memory->Keep();
    return code;
}

}  // namespace bootnest::archivefs
