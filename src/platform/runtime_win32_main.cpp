// runtime_win32_main.cpp -- the runtime's entry point on Windows: splits the command
// line itself, makes argv[0] the executable's own path and runs Tk's main
// procedure with the boot as its application initialisation.
#include <windows.h>

#include <clocale>
#include <string>
#include <vector>

#include "common/tk_header.h"
#include "shell/app_init.h"
#include "shell/panic.h"
#include "shell/split_command_line.h"
#include "platform/platform.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    Tcl_SetPanicProc(bootnest::shell::BootnestPanic);
    std::setlocale(LC_ALL, "C");

    // The whole line, program name included: the line WinMain is given
    // starts after the program name. Neither the strings nor the pointers
    // are ever released: Tk's main procedure does not return while the
    // interpreter runs.
    static std::vector<std::string> args = bootnest::shell::SplitCommandLine(GetCommandLineA());
    // argv[0] is the executable's own full path, whatever the line says;
    // a line with no word at all still gets it, so that Tk always finds a
    // program name.
    std::string modulePath = bootnest::platform::ModulePath();
    if (args.empty()) args.emplace_back();
    if (!modulePath.empty()) args[0] = modulePath;

    static std::vector<char *> argv;
    for (std::string &arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    Tcl_FindExecutable(argv[0]);
    Tk_MainEx(static_cast<int>(args.size()), argv.data(), Bootnest_AppInit, Tcl_CreateInterp());
    return 1;
}
