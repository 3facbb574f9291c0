// addfile.h -- what the four addfile commands share: the words
// "miniarcHandle nativeHandle fileName ?options?", the option list, the
// entry name, the handle array and how a failed entry is undone.
#pragma once

#include <sys/stat.h>
#include <tcl.h>

#include <cstdint>
#include <string>

#include "common/args.h"
#include "common/result.h"
#include "miniarc/io.h"

namespace bootnest::miniarc {

constexpr const char *kAddfileUsage = "miniarcHandle nativeHandle fileName ?options?";

struct AddfileCall {
    Tcl_Obj *handle = nullptr;
    Tcl_Obj *file = nullptr;
    Tcl_Obj *options = nullptr;  // null when not given
    ChannelWriter out;
    Tcl_StatBuf *stat = nullptr;
    AddfileCall() = default;
    AddfileCall(const AddfileCall &) = delete;
    AddfileCall &operator=(const AddfileCall &) = delete;
    ~AddfileCall() {
        if (stat) Tcl_Free(reinterpret_cast<char *>(stat));
    }
};

// Checks the word count, looks up the output channel and statuses the
// source (lstat: without following a final symbolic link). On failure
// leaves the message and returns false.
bool BeginAddfile(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], AddfileCall *call,
                  bool lstat = false);

// Walks an option list as the addfile commands take it: pairs from the
// first element, stopping at the first element that does not begin with "-".
template <class E, class F>
bool ParseOptionList(Tcl_Interp *interp, Tcl_Obj *list, const char *const *table, F &&onOption) {
    if (!list) return true;
    int count = 0;
    Tcl_Obj **elements = nullptr;
    if (Tcl_ListObjGetElements(interp, list, &count, &elements) != TCL_OK) return false;
    return ParseOptions<E>(interp, count, elements, 0, table, onOption) >= 0;
}

// -buffersize: 1 to 16 MiB.
bool GetBufferSize(Tcl_Interp *interp, Tcl_Obj *value, size_t *out);
// -password: its bytes (the low 8 bits of each character), never empty.
bool GetPassword(Tcl_Interp *interp, Tcl_Obj *value, std::string *out);

// The entry name: the -name value, or fileName when it is absent or empty;
// UTF-8 text.
std::string EntryName(Tcl_Obj *nameOption, Tcl_Obj *file);

// The source's modification time from its status.
int64_t StatMtime(const Tcl_StatBuf *stat);
int64_t StatSize(const Tcl_StatBuf *stat);

// Appends bytes to ::miniarc::<handle>:info(headers). False with Tcl's
// message when the array cannot take it.
bool AppendHeaders(Tcl_Interp *interp, Tcl_Obj *handle, const void *bytes, size_t n);

// Name of the handle array: "::miniarc::" handle ":info".
std::string InfoArrayName(Tcl_Obj *handle);

// Fails an entry after output has been written: the output goes back to
// where the entry began, so that the next entry takes its place.
int FailEntry(Tcl_Interp *interp, ChannelWriter &out, int64_t start, const std::string &message);

// Sets an unsigned count as the command's result and returns TCL_OK.
int SetCountResult(Tcl_Interp *interp, uint64_t count);

}  // namespace bootnest::miniarc
