// app_init.cpp -- the boot: from the executable's attached archive to the
// application's startup script. Everything that runs comes from the archive:
// no folder next to the executable and nothing of a Tcl installed on the
// machine is searched.
#include "shell/app_init.h"

#include <tclInt.h>

#include <string>

#include "common/tcl_handles.h"
#include "crapvfs/crap_filesystem.h"
#include "shell/commands.h"
#include "shell/linked_packages.h"
#include "shell/package.h"
#include "platform/platform.h"

namespace bootnest::shell {

namespace {

constexpr char kMountPoint[] = "/bootnestvfs";
constexpr char kBootScriptPath[] = "/bootnestvfs/boot.tcl";
constexpr char kMainScript[] = "/bootnestvfs/main.tcl";
constexpr char kTclLibrary[] = "/bootnestvfs/lib/tcl";
constexpr char kTkLibrary[] = "/bootnestvfs/lib/tk";
constexpr char kInfoArray[] = "::bootnest::info";
constexpr char kWrappedFlag[] = "::bootnest::wrapped";
constexpr char kDamaged[] = "the runtime is damaged: ";

// What Tcl_Init runs first in every interpreter of the process: the main
// one, Tk's console and those of new threads. It defines the tclInit that
// Tcl_Init would otherwise define and run:
// - init.tcl comes from the archive alone (Tcl's own tclInit also tries the
//   library path and its compiled-in folder when that one fails, so that a
//   damaged archive would quietly run a Tcl installed on the machine);
// - Tk's library is the archive's (Tk would also try folders next to the
//   executable and its compiled-in folder);
// - packages and modules come from the archive alone: Tcl's start adds the
//   folder <folder above the executable>/lib and the folders of a Tcl
//   installed on the machine, where anyone who can write could plant code
//   that runs before the application. The module support is started here,
//   so that its defaults are in place before they are cut down and are not
//   set again later.
constexpr char kSealedInit[] = R"(
    set tcl_library /bootnestvfs/lib/tcl
    set tk_library /bootnestvfs/lib/tk
    set tcl_pkgPath {}
    proc tclInit {} {
        rename tclInit {}
        uplevel #0 [list source [file join $::tcl_library init.tcl]]
        set ::auto_path [lsearch -all -inline -nocase -glob $::auto_path /bootnestvfs/*]
        ::tcl::tm::path list
        set ::tcl::tm::paths [lsearch -all -inline -nocase -glob $::tcl::tm::paths /bootnestvfs/*]
    }
)";

struct EnvironmentSetting {
    const char *name;
    const char *value;
};
constexpr EnvironmentSetting kLibraryEnvironment[] = {
    {"TCLLIBPATH", kTclLibrary},
    {"TCL_LIBRARY", kTclLibrary},
    {"TK_LIBRARY", kTkLibrary},
    {"ITCL_LIBRARY", "/bootnestvfs/lib/itcl"},
    {"TILE_LIBRARY", "/bootnestvfs/lib/tile"},
};

[[noreturn]] void FailBoot(Tcl_Interp *interp) {
    platform::FatalErrorBox("Error in Wish", Tcl_GetStringResult(interp));
}

[[noreturn]] void FailDamaged(const std::string &what) {
    platform::FatalErrorBox("Error in Wish", (kDamaged + what).c_str());
}

// Whether boot.tcl declared a wrapped application: the flag exists and is a
// non-zero integer ("yes" and "true" are not integers).
bool IsWrapped(Tcl_Interp *interp) {
    Tcl_Obj *flag = Tcl_GetVar2Ex(interp, kWrappedFlag, nullptr, TCL_GLOBAL_ONLY);
    int value = 0;
    return flag && Tcl_GetIntFromObj(nullptr, flag, &value) == TCL_OK && value != 0;
}

// Whether a script of the archive is there. One that is there is read to its
// end first: data that cannot be read or expanded means a damaged download,
// and the start ends naming the file rather than running part of it.
bool ScriptPresent(const char *path) {
    ObjRef pathObj(Tcl_NewStringObj(path, -1));
    Tcl_StatBuf stat;
    if (Tcl_FSStat(pathObj.get(), &stat) != 0) return false;
    Tcl_Channel chan = Tcl_FSOpenFileChannel(nullptr, pathObj.get(), "r", 0);
    if (chan) {
        Tcl_SetChannelOption(nullptr, chan, "-translation", "binary");
        char buffer[16384];
        int got;
        while ((got = Tcl_Read(chan, buffer, sizeof buffer)) > 0) {
        }
        const int readErrno = Tcl_GetErrno();
        Tcl_Close(nullptr, chan);
        if (got == 0) return true;
        Tcl_SetErrno(readErrno);
    }
    FailDamaged(std::string("cannot read ") + path + ": " + Tcl_ErrnoMsg(Tcl_GetErrno()));
}

// Tcl's script library, its encodings and its package paths, all inside the
// archive (kSealedInit).
void InitTcl(Tcl_Interp *interp) {
    Tcl_Obj *libraryDir = Tcl_NewStringObj(kTclLibrary, -1);
    ObjRef library(libraryDir);
    TclSetLibraryPath(Tcl_NewListObj(1, &libraryDir));
    Tcl_SetEncodingSearchPath(Tcl_NewObj());
    SearchEncodingsBelow(library.get());
    ResetSystemEncoding();

    TclSetPreInitScript(kSealedInit);
    if (Tcl_Init(interp) != TCL_OK) {
        FailDamaged(std::string("Tcl's library in the archive cannot be used.\n") +
                    Tcl_GetStringResult(interp));
    }
}

// Whether Tk failed only because no display could be opened: none named, or
// the server refused. Tk then leaves no window and no command behind.
bool NoDisplay(Tcl_Interp *interp) {
    ObjRef options(Tcl_GetReturnOptions(interp, TCL_ERROR));
    ObjRef key(Tcl_NewStringObj("-errorcode", -1));
    Tcl_Obj *code = nullptr;
    if (Tcl_DictObjGet(nullptr, options.get(), key.get(), &code) != TCL_OK || !code) return false;
    const std::string text = Tcl_GetString(code);
    return text == "TK NO_DISPLAY" || text == "TK DISPLAY CONNECT";
}

// Tk, Tile, tkpng and the registry where there is one. Without a display the
// boot goes on without Tk and the packages on it: a setup program started
// over ssh or in a container can then offer a console mode of its own.
void StartBootPackages(Tcl_Interp *interp) {
    bool withoutTk = false;
    for (size_t i = 0; i < kBootPackageCount; i++) {
        const LinkedPackage &package = kBootPackages[i];
        if (withoutTk && package.needsTk) continue;
        if (package.init(interp) != TCL_OK) {
            if (!package.needsTk || !NoDisplay(interp)) FailBoot(interp);
            withoutTk = true;
            Tcl_ResetResult(interp);
            continue;
        }
        RecordStaticPackage(interp, package.name, package.init, package.safeInit);
    }
}

}  // namespace

}  // namespace bootnest::shell

extern "C" int Bootnest_AppInit(Tcl_Interp *interp) {
    using namespace bootnest::shell;
    if (Bootnest_Init(interp) != TCL_OK) FailBoot(interp);

    // Kept for the life of the process: never released, so that nothing
    // touches it after Tcl has finalised.
    static Tcl_Obj *infoArray = [] {
        Tcl_Obj *name = Tcl_NewStringObj(kInfoArray, -1);
        Tcl_IncrRefCount(name);
        return name;
    }();
    // Without a path from the system (no /proc), the name Tcl worked out.
    std::string ownFile = bootnest::platform::OwnFilePath();
    if (ownFile.empty() && Tcl_GetNameOfExecutable()) ownFile = Tcl_GetNameOfExecutable();
    if (bootnest::crapvfs::MountWithInfo(interp, ownFile.c_str(), kMountPoint, infoArray) != TCL_OK) {
        FailBoot(interp);
    }

    for (const EnvironmentSetting &setting : kLibraryEnvironment) {
        Tcl_SetVar2(interp, "env", setting.name, setting.value, TCL_GLOBAL_ONLY);
    }
    InitTcl(interp);
    StartBootPackages(interp);

    // The boot script's outcome does not stop the start; its data must be
    // whole, though, and so must main.tcl's.
    if (ScriptPresent(kBootScriptPath)) Tcl_EvalFile(interp, kBootScriptPath);
    if (IsWrapped(interp)) {
        ScriptPresent(kMainScript);
        Tcl_SetStartupScript(Tcl_NewStringObj(kMainScript, -1), nullptr);
    }
    // Tk's main procedure decided on an interactive shell before the boot
    // chose main.tcl; with a startup script there is none, and Tk's console
    // stays hidden, as it shows itself only for an interactive shell.
    if (Tcl_GetStartupScript(nullptr)) {
        Tcl_SetVar2Ex(interp, "tcl_interactive", nullptr, Tcl_NewIntObj(0), TCL_GLOBAL_ONLY);
    }
    Tcl_ResetResult(interp);

    if (CreateBootConsole(interp) != TCL_OK) FailBoot(interp);
    return TCL_OK;
}
