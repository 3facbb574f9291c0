// addfile.cpp -- the shared part of the addfile commands.
#include "miniarc/addfile.h"

namespace bootnest::miniarc {

namespace {
// Upper bound of -buffersize in bytes (16 MiB).
constexpr int kMaxBufferSize = 16 * 1024 * 1024;
}

// The words are handle, channel, file and an optional option list. The stat buffer belongs to call
// and is freed by its destructor even when statting fails. Every stat failure is reported as "no
// such file or directory".
bool BeginAddfile(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], AddfileCall *call,
                  bool lstat) {
    if (!CheckArgCount(interp, objc, objv, 3, -1, kAddfileUsage)) return false;
    call->handle = objv[1];
    call->file = objv[3];
    call->options = objc > 4 ? objv[4] : nullptr;
    if (!call->out.Attach(interp, objv[2])) return false;
    call->stat = Tcl_AllocStatBuf();
    int failed = lstat ? Tcl_FSLstat(call->file, call->stat) : Tcl_FSStat(call->file, call->stat);
    if (failed != 0) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("error adding \"%s\": no such file or directory",
                                               Tcl_GetString(call->file)));
        return false;
    }
    return true;
}

// The value is read as an int, so numbers outside int range fail with Tcl's own message; 0 and
// negatives get the range message.
bool GetBufferSize(Tcl_Interp *interp, Tcl_Obj *value, size_t *out) {
    int size = 0;
    if (Tcl_GetIntFromObj(interp, value, &size) != TCL_OK) return false;
    if (size < 1 || size > kMaxBufferSize) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("invalid buffer size: must be between 1 and %d",
                                               kMaxBufferSize));
        return false;
    }
    *out = static_cast<size_t>(size);
    return true;
}

// An empty key is refused here because Rc4KeySchedule would otherwise quietly schedule it as a
// single zero byte.
bool GetPassword(Tcl_Interp *interp, Tcl_Obj *value, std::string *out) {
    *out = ByteString(value);
    if (out->empty()) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("empty password: RC4 needs a key of at least"
                                                  " one byte", -1));
        return false;
    }
    return true;
}

// An empty -name falls back to the file name. The length comes from Tcl, not from a terminator.
std::string EntryName(Tcl_Obj *nameOption, Tcl_Obj *file) {
    int length = 0;
    const char *text = nameOption ? Tcl_GetStringFromObj(nameOption, &length) : nullptr;
    if (!text || length == 0) text = Tcl_GetStringFromObj(file, &length);
    return std::string(text, static_cast<size_t>(length));
}

int64_t StatMtime(const Tcl_StatBuf *stat) { return static_cast<int64_t>(stat->st_mtime); }

int64_t StatSize(const Tcl_StatBuf *stat) { return static_cast<int64_t>(stat->st_size); }

// Example: handle "h1" gives "::miniarc::h1:info".
std::string InfoArrayName(Tcl_Obj *handle) {
    return std::string("::miniarc::") + Tcl_GetString(handle) + ":info";
}

// TCL_APPEND_VALUE adds the bytes to the element, so the records of successive entries lie back to
// back in one byte string. TCL_GLOBAL_ONLY resolves the name from the global namespace.
bool AppendHeaders(Tcl_Interp *interp, Tcl_Obj *handle, const void *bytes, size_t n) {
    ObjRef array(Tcl_NewStringObj(InfoArrayName(handle).c_str(), -1));
    ObjRef element(Tcl_NewStringObj("headers", -1));
    ObjRef value(Tcl_NewByteArrayObj(static_cast<const unsigned char *>(bytes),
                                     static_cast<int>(n)));
    return Tcl_ObjSetVar2(interp, array.get(), element.get(), value.get(),
                          TCL_APPEND_VALUE | TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG) != nullptr;
}

int FailEntry(Tcl_Interp *interp, ChannelWriter &out, int64_t start, const std::string &message) {
    // Pending output is dropped before the rewind so that none of it lands after start. A negative
    // start skips the rewind, and a failed seek is ignored so that the entry's own message is
    // kept.
    out.Discard();
    if (start >= 0) (void)out.Seek(start);
    return SetError(interp, message);
}

int SetCountResult(Tcl_Interp *interp, uint64_t count) {
    // Counts above the signed 64-bit range would wrap when cast to Tcl_WideInt.
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(count)));
    return TCL_OK;
}

}  // namespace bootnest::miniarc
