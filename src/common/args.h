// args.h -- argument parsing shared by every command of the runtime.
//
// A command body parses with these, calls its core and sets the result;
// the wrong-arguments and bad-word messages are Tcl's own.
#pragma once

#include <tcl.h>

#include <string>

namespace bootnest {

// Leaves Tcl's wrong-arguments message (the first `words` words of objv,
// then usage) and returns false when objc - 1 is outside [min, max].
// max < 0 means no upper bound.
bool CheckArgCount(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], int min, int max,
                   const char *usage, int words = 1);

// Looks obj up in a null-terminated static word table with Tcl's index lookup
// (unique prefixes, case-sensitive, Tcl's message for a bad word).
template <class E>
bool GetIndex(Tcl_Interp *interp, Tcl_Obj *obj, const char *const *table, const char *what,
              E *out) {
    int index;
    if (Tcl_GetIndexFromObj(interp, obj, table, what, 0, &index) != TCL_OK) return false;
    *out = static_cast<E>(index);
    return true;
}

// Parses the leading "-option value" words from objv[first] on. Every word that
// begins with "-" is an option looked up in table (object name "option"); an
// option that is the last word fails with "no argument given for " and the word.
// onOption(E option, Tcl_Obj *value) takes each pair and returns false (with a
// message left) to stop. Returns the index of the first word that is not an
// option, or -1 after an error.
template <class E, class F>
int ParseOptions(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], int first,
                 const char *const *table, F &&onOption) {
    int i = first;
    while (i < objc) {
        const char *word = Tcl_GetString(objv[i]);
        if (word[0] != '-') break;
        E option;
        if (!GetIndex(interp, objv[i], table, "option", &option)) return -1;
        if (i + 1 >= objc) {
            Tcl_AppendResult(interp, "no argument given for ", word, nullptr);
            return -1;
        }
        if (!onOption(option, objv[i + 1])) return -1;
        i += 2;
    }
    return i;
}

// Sets msg as the interpreter result and returns TCL_ERROR.
int SetError(Tcl_Interp *interp, const std::string &msg);

// Creates an object command with no client data and no delete procedure.
inline void CreateCommand(Tcl_Interp *interp, const char *name, Tcl_ObjCmdProc *proc) {
    Tcl_CreateObjCommand(interp, name, proc, nullptr, nullptr);
}

// Byte view of a string object: the low 8 bits of each character.
std::string ByteString(Tcl_Obj *obj);

}  // namespace bootnest
