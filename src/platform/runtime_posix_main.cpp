// runtime_posix_main.cpp -- the runtime's entry point off Windows: argv comes from
// the operating system, argv[0] from the path of the running executable.
#include "common/tk_header.h"

#include <clocale>
#include <string>
#include <vector>

#include "shell/app_init.h"
#include "shell/panic.h"
#include "platform/platform.h"

int main(int argc, char **argv) {
    Tcl_SetPanicProc(bootnest::shell::BootnestPanic);
    std::setlocale(LC_ALL, "C");

    // argv[0] is the executable's own full path, whatever the caller said.
    static std::string modulePath = bootnest::platform::ModulePath();
    std::vector<char *> args(argv, argv + argc);
    if (!modulePath.empty()) args[0] = modulePath.data();
    args.push_back(nullptr);

    Tcl_FindExecutable(args[0]);
    Tk_MainEx(argc, args.data(), Bootnest_AppInit, Tcl_CreateInterp());
    return 1;
}
