// system_commands.cpp -- bootnest::Windows::dll, guid, drive and getFolder:
// argument handling and result forms over the platform layer's answers.
#include <string>

#include "common/args.h"
#include "platform/platform.h"
#include "windows/commands.h"
#include "windows/system_tables.h"
#include "windows/system_text.h"

namespace bootnest::windows {

namespace {

// getFolder's own copy of the shell version; 0 until known. Process-wide
// and written without a lock: every writer stores the same value.
uint32_t folderShellVersion = 0;

// dll option ?arg arg ..?  -- only "version dllName".
int DllObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept {
    if (!CheckArgCount(interp, objc, objv, 1, -1, "option ?arg arg ..?")) return TCL_ERROR;
    DllOption option;
    if (!GetIndex(interp, objv[1], kDllOptions, "option", &option)) return TCL_ERROR;
    if (!CheckArgCount(interp, objc, objv, 2, -1, "version dllName")) return TCL_ERROR;
    std::string name = SystemText(objv[2]);
    // The name goes to the loader as a C string of at most 259 bytes: a
    // longer one, or one a zero byte would cut short, names some other file.
    if (name.size() >= kDllNameBuffer) {
        return SetError(interp, "DLL name too long: at most " + std::to_string(kDllNameBuffer - 1) + " bytes");
    }
    if (name.find('\0') != std::string::npos) return SetError(interp, "DLL name holds a zero byte");
    // No version found: an empty result.
    std::string text;
    platform::QueryDllVersion(name, &text);
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text.data(), static_cast<int>(text.size())));
    return TCL_OK;
}

// guid -- the words after it are ignored.
int GuidObjCmd(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[]) noexcept {
    Result<std::string> guid = platform::NewGuid();
    if (!guid) return SetError(interp, guid.message());
    std::string text = BracedGuid(*guid);
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text.data(), static_cast<int>(text.size())));
    return TCL_OK;
}

Tcl_Obj *NewBytesObj(uint64_t value) {
    // Sizes above 2^63 do not occur; wide integers are what scripts get.
    return Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(value));
}

// drive list | type drive | size drive | freespace ?-user? drive
int DriveObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept {
    if (!CheckArgCount(interp, objc, objv, 1, -1, "option ?arg arg ..?")) return TCL_ERROR;
    DriveOption option;
    if (!GetIndex(interp, objv[1], kDriveOptions, "option", &option)) return TCL_ERROR;
    switch (option) {
        case DriveOption::List: {
            Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
            for (const std::string &root : platform::ListDrives()) {
                Tcl_ListObjAppendElement(nullptr, list, NewSystemTextObj(root));
            }
            Tcl_SetObjResult(interp, list);
            return TCL_OK;
        }
        case DriveOption::Type: {
            if (!CheckArgCount(interp, objc, objv, 2, -1, "type drive")) return TCL_ERROR;
            Tcl_SetObjResult(interp, Tcl_NewStringObj(DriveTypeName(platform::DriveTypeOf(SystemText(objv[2]))), -1));
            return TCL_OK;
        }
        case DriveOption::Size: {
            if (!CheckArgCount(interp, objc, objv, 2, -1, "size drive")) return TCL_ERROR;
            auto info = platform::QueryDrive(SystemText(objv[2]));
            Tcl_SetObjResult(interp, NewBytesObj(info ? info->total : 0));
            return TCL_OK;
        }
        case DriveOption::Freespace: {
            if (!CheckArgCount(interp, objc, objv, 2, 3, "freespace ?-user? drive")) return TCL_ERROR;
            // "-user" in full and in this case only; no abbreviation.
            bool user = objc == 4;
            if (user && std::string(Tcl_GetString(objv[2])) != kUserFreeSpaceWord) {
                Tcl_WrongNumArgs(interp, 1, objv, "freespace ?-user? drive");
                return TCL_ERROR;
            }
            auto info = platform::QueryDrive(SystemText(objv[objc - 1]));
            Tcl_SetObjResult(interp, NewBytesObj(!info ? 0 : user ? info->userFree : info->free));
            return TCL_OK;
        }
    }
    return TCL_ERROR;
}

// getFolder dirType
int GetFolderObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept {
    if (folderShellVersion == 0) folderShellVersion = platform::ShellVersion();
    if (!CheckArgCount(interp, objc, objv, 1, -1, "dirType")) return TCL_ERROR;
    size_t index;
    if (!GetIndex(interp, objv[1], FolderNames(folderShellVersion), "option", &index)) return TCL_ERROR;
    Tcl_SetObjResult(interp, NewSystemTextObj(platform::SpecialFolderPath(FolderCsidl(index))));
    return TCL_OK;
}

}  // namespace

void CreateWindowsCommands(Tcl_Interp *interp) {
    CreateCommand(interp, "bootnest::Windows::dll", DllObjCmd);
    CreateCommand(interp, "bootnest::Windows::guid", GuidObjCmd);
    CreateCommand(interp, "bootnest::Windows::drive", DriveObjCmd);
    CreateCommand(interp, "bootnest::Windows::getFolder", GetFolderObjCmd);
    CreateCommand(interp, "bootnest::Windows::createShortcut", CreateShortcutObjCmd);
}

}  // namespace bootnest::windows
