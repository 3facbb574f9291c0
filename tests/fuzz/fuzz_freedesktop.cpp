// fuzz_freedesktop.cpp -- the freedesktop readers and writers on any bytes:
// /proc/self/mountinfo lines, user-dirs.dirs files, version text, and
// Desktop Entry values and Exec quoting.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "windows/freedesktop.h"
#include "windows/system_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace bootnest::windows;
    std::string_view text(reinterpret_cast<const char *>(data), size);

    std::vector<MountEntry> mounts = ParseMountInfo(text);
    for (const MountEntry &mount : mounts) {
        IsPseudoFileSystem(mount.fsType);
        MountDriveType(mount, size & 1);
        MountHolding(mounts, mount.mountPoint);
    }

    XdgEnvironment env;
    env.home = "/home/u";
    env.userDirs = std::string(text);
    for (int csidl = 0; csidl < 62; csidl++) FreedesktopFolder(csidl, env);

    int major = 0;
    int minor = 0;
    ParseVersionText(text, &major, &minor);

    // The bytes as every text of a shortcut.
    DesktopEntry entry;
    entry.fileName = std::string(text);
    entry.target = std::string(text);
    entry.arguments = std::string(text);
    entry.description = std::string(text);
    entry.iconPath = std::string(text);
    entry.workingDirectory = std::string(text);
    entry.showCommand = static_cast<int>(size % 9);
    DesktopEntryText(entry);
    QuoteExecArgument(text);
    return 0;
}
