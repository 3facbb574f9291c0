// info_array.cpp -- crapvfs::mount's -infoarray: the records of the runtime's
// own part of an archive, and where that part ends.
#include "crapvfs/info_array.h"

#include <cstring>
#include <memory>

#include "common/tcl_handles.h"

namespace bootnest::crapvfs {

CrapRecordWalker::Observer InfoArrayObserver(Tcl_Interp *interp, Tcl_Obj *arrayName) {
    struct State {
        ObjRef headers{Tcl_NewStringObj("headers", -1)};
        ObjRef offset{Tcl_NewStringObj("offset", -1)};
        bool done = false;
    };
    auto state = std::make_shared<State>();
    return [interp, arrayName, state](const WalkedRecord &walked) {
        if (state->done) return;
        Tcl_ObjSetVar2(interp, arrayName, state->headers.get(),
                       Tcl_NewByteArrayObj(walked.raw, static_cast<int>(kRecordSize)), TCL_APPEND_VALUE);
        // The name field's first bytes and the zero after them: the boot
        // script's name exactly.
        if (std::memcmp(walked.raw + file_field::kName.offset, kBootScript, sizeof kBootScript) == 0) {
            Tcl_ObjSetVar2(interp, arrayName, state->offset.get(),
                           Tcl_NewWideIntObj(walked.dataOffset + walked.record.storedSize), 0);
            state->done = true;
        }
    };
}

}  // namespace bootnest::crapvfs
