// runtime_posix_main.cpp -- the runtime's entry point off Windows: argv comes from
// the operating system, argv[0] becomes the full name the program was started
// under.
#include "common/tk_header.h"

#include <tclInt.h>

#include <clocale>
#include <string>
#include <vector>

#include "shell/app_init.h"
#include "shell/panic.h"
#include "platform/platform.h"

int main(int argc, char **argv) {
    Tcl_SetPanicProc(bootnest::shell::BootnestPanic);
    std::setlocale(LC_ALL, "C");

    // Until the archive is mounted there is no library to search: without
    // this, Tcl would look for encodings in the folders of a Tcl installed
    // on the machine. The boot points both paths into the archive.
    TclInitSubsystems();
    TclSetLibraryPath(Tcl_NewObj());
    Tcl_SetEncodingSearchPath(Tcl_NewObj());

    // Tcl makes the name absolute (through PATH for a bare name) and keeps
    // symbolic links, so that an application tells "setup" from "uninstall"
    // when both are links to one file. The archive itself is opened through
    // the system's own link to the program (platform::OwnFilePath).
    // A name that leads to some other file (a caller may pass any argv[0])
    // gives way to the program's own path.
    Tcl_FindExecutable(argc > 0 ? argv[0] : nullptr);
    static std::string startName;
    if (const char *name = Tcl_GetNameOfExecutable()) {
        Tcl_DString native;
        startName = Tcl_UtfToExternalDString(nullptr, name, -1, &native);
        Tcl_DStringFree(&native);
    }
    if (startName.empty() || !bootnest::platform::IsOwnFile(startName)) {
        startName = bootnest::platform::ModulePath();
        Tcl_FindExecutable(startName.c_str());
    }

    // argv[0] is the executable's full name, whatever the caller said.
    std::vector<char *> args(argv, argv + argc);
    if (args.empty()) args.push_back(nullptr);
    if (!startName.empty()) args[0] = startName.data();
    args.push_back(nullptr);

    Tk_MainEx(static_cast<int>(args.size()) - 1, args.data(), Bootnest_AppInit, Tcl_CreateInterp());
    return 1;
}
