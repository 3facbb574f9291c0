// shortcut_command.cpp -- bootnest::Windows::createShortcut: reads the
// options into the shortcut's properties, in order, and has the platform
// layer write the file.
#include <string>
#include <vector>

#include "common/args.h"
#include "common/tcl_handles.h"
#include "platform/platform.h"
#include "windows/commands.h"
#include "windows/system_tables.h"
#include "windows/system_text.h"

namespace bootnest::windows {

namespace {

// createShortcut's own copy of the shell version; 0 until known.
uint32_t shortcutShellVersion = 0;

// A property with the words it came from, for the messages.
struct ReadProperty {
    platform::ShortcutProperty property;
    Tcl_Obj *optionWord;
};

// Reads the options from objv[2] on. Leaves a message and returns false at
// the first word that is not a whole, valid option.
bool ReadOptions(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], std::vector<ReadProperty> *out) {
    int i = 2;
    while (i < objc) {
        ShortcutOption option;
        if (!GetIndex(interp, objv[i], kShortcutOptions, "option", &option)) return false;
        const char *word = Tcl_GetString(objv[i]);
        if (i + 1 >= objc) {
            SetError(interp, std::string(word) + " option must be followed by an argument");
            return false;
        }
        std::string value = option == ShortcutOption::Description && platform::ShortcutDescriptionIsUtf8()
                                ? Utf8Text(objv[i + 1])
                                : SystemText(objv[i + 1]);
        if (value.size() > kLongestShortcutValue) {
            SetError(interp, std::string(word) + " value too large");
            return false;
        }
        platform::ShortcutProperty property{static_cast<platform::ShortcutProperty::Field>(option),
                                            std::move(value), 0};
        int words = 2;
        if (option == ShortcutOption::Icon) {
            if (i + 2 >= objc) {
                SetError(interp, "-icon option must have iconPath and iconIndex");
                return false;
            }
            if (Tcl_GetIntFromObj(interp, objv[i + 2], &property.number) != TCL_OK) return false;
            words = 3;
        } else if (option == ShortcutOption::ShowCommand) {
            size_t show;
            if (!GetIndex(interp, objv[i + 1], kShowCommands, "showcommand", &show)) return false;
            property.number = ShowCommandNumber(show);
        }
        out->push_back(ReadProperty{std::move(property), objv[i]});
        i += words;
    }
    return true;
}

}  // namespace

int CreateShortcutObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept {
    if (shortcutShellVersion == 0) shortcutShellVersion = platform::ShellVersion();
    if (!CheckArgCount(interp, objc, objv, 1, -1, "shortcutPath ?options?")) return TCL_ERROR;
    std::string path = SystemText(objv[1]);
    // The path fills a buffer of 8192 units with its terminator; a zero byte
    // would cut it short and name another file.
    if (path.size() > kLongestShortcutPath) return SetError(interp, "shortcut path too long");
    if (path.find('\0') != std::string::npos) return SetError(interp, "shortcut path holds a zero byte");

    std::vector<ReadProperty> read;
    if (!ReadOptions(interp, objc, objv, &read)) return TCL_ERROR;
    std::vector<platform::ShortcutProperty> properties;
    properties.reserve(read.size());
    for (const ReadProperty &r : read) properties.push_back(r.property);

    platform::ShortcutOutcome outcome =
        platform::CreateShortcut(path, properties, !IsOldShell(shortcutShellVersion));
    if (outcome.ok) {
        Tcl_ResetResult(interp);
        return TCL_OK;
    }
    if (outcome.failedProperty >= 0 && static_cast<size_t>(outcome.failedProperty) < read.size()) {
        const ReadProperty &failed = read[static_cast<size_t>(outcome.failedProperty)];
        ObjRef value(NewSystemTextObj(failed.property.text));
        Tcl_Obj *message = Tcl_NewStringObj("failed to set ", -1);
        Tcl_AppendObjToObj(message, failed.optionWord);
        Tcl_AppendToObj(message, " option to ", -1);
        Tcl_AppendObjToObj(message, value.get());
        Tcl_SetObjResult(interp, message);
        return TCL_ERROR;
    }
    if (!outcome.saveReason.empty()) {
        ObjRef reason(NewSystemTextObj(outcome.saveReason));
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("could not save shortcut \"%s\": %s", Tcl_GetString(objv[1]),
                                               Tcl_GetString(reason.get())));
        return TCL_ERROR;
    }
    return SetError(interp, outcome.message);
}

}  // namespace bootnest::windows
