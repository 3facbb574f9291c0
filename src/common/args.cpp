// args.cpp -- argument parsing shared by every command of the runtime.
#include "common/args.h"

namespace bootnest {

bool CheckArgCount(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], int min, int max,
                   const char *usage, int words) {
    int given = objc - words;
    // Example: `cmd a b` with words 1 gives objc 3 and given 2, so min 1 and max 1 fail, while max
    // -1 accepts any count of at least min.
    if (given >= min && (max < 0 || given <= max)) return true;
    Tcl_WrongNumArgs(interp, words, objv, usage);
    return false;
}

int SetError(Tcl_Interp *interp, const std::string &msg) {
    // With a null interp nothing is set, but TCL_ERROR is still returned, so callers without an
    // interpreter can use it the same way.
    if (interp) Tcl_SetObjResult(interp, Tcl_NewStringObj(msg.data(), static_cast<int>(msg.size())));
    return TCL_ERROR;
}

std::string ByteString(Tcl_Obj *obj) {
    int length = 0;
    const unsigned char *bytes = Tcl_GetByteArrayFromObj(obj, &length);
    return std::string(reinterpret_cast<const char *>(bytes), static_cast<size_t>(length));
}

}  // namespace bootnest
