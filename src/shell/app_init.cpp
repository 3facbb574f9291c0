// app_init.cpp -- the boot: from the executable's attached archive to the
// application's startup script.
#include "shell/app_init.h"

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
constexpr char kInfoArray[] = "::bootnest::info";
constexpr char kWrappedFlag[] = "::bootnest::wrapped";

// Keeps only the module directories inside the archive.
constexpr char kArchiveModulesOnly[] =
    "set ::tcl::tm::paths [lsearch -all -inline -glob $::tcl::tm::paths /bootnestvfs/*]";

struct EnvironmentSetting {
    const char *name;
    const char *value;
};
constexpr EnvironmentSetting kLibraryEnvironment[] = {
    {"TCLLIBPATH", "/bootnestvfs/lib/tcl"},
    {"TCL_LIBRARY", "/bootnestvfs/lib/tcl"},
    {"TK_LIBRARY", "/bootnestvfs/lib/tk"},
    {"ITCL_LIBRARY", "/bootnestvfs/lib/itcl"},
    {"TILE_LIBRARY", "/bootnestvfs/lib/tile"},
};

[[noreturn]] void FailBoot(Tcl_Interp *interp) {
    platform::FatalErrorBox("Error in Wish", Tcl_GetStringResult(interp));
}

// Whether boot.tcl declared a wrapped application: the flag exists and is a
// non-zero integer ("yes" and "true" are not integers).
bool IsWrapped(Tcl_Interp *interp) {
    Tcl_Obj *flag = Tcl_GetVar2Ex(interp, kWrappedFlag, nullptr, TCL_GLOBAL_ONLY);
    int value = 0;
    return flag && Tcl_GetIntFromObj(nullptr, flag, &value) == TCL_OK && value != 0;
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
    if (bootnest::crapvfs::MountWithInfo(interp, Tcl_GetNameOfExecutable(), kMountPoint, infoArray) != TCL_OK) {
        FailBoot(interp);
    }

    for (const EnvironmentSetting &setting : kLibraryEnvironment) {
        Tcl_SetVar2(interp, "env", setting.name, setting.value, TCL_GLOBAL_ONLY);
    }
    // Encodings come from the archive too: nothing outside it is needed.
    SearchEncodingsBelow(bootnest::ObjRef(Tcl_NewStringObj(kLibraryEnvironment[1].value, -1)).get());
    ResetSystemEncoding();

    // Packages and modules come from the archive alone: the directories a
    // system Tcl was built to search are left out, so that an installed Tcl
    // neither changes what the application gets nor slows its start.
    Tcl_SetVar2(interp, "tcl_pkgPath", nullptr, "", TCL_GLOBAL_ONLY);
    if (Tcl_Init(interp) != TCL_OK) FailBoot(interp);
    Tcl_Eval(interp, kArchiveModulesOnly);
    for (size_t i = 0; i < kBootPackageCount; i++) {
        const LinkedPackage &package = kBootPackages[i];
        if (package.init(interp) != TCL_OK) FailBoot(interp);
        RecordStaticPackage(interp, package.name, package.init, package.safeInit);
    }

    // The boot script's outcome does not stop the start.
    Tcl_EvalFile(interp, kBootScriptPath);
    if (IsWrapped(interp)) Tcl_SetStartupScript(Tcl_NewStringObj(kMainScript, -1), nullptr);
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
