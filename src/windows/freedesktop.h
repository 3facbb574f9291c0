// freedesktop.h -- what the system commands answer off Windows, as pure
// functions: special folders from the XDG base and user directories, mounted
// file systems as drives, and shortcuts as Desktop Entry files. The platform
// layer gathers the inputs (environment, files) and does the I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace bootnest::windows {

// --- Special folders --------------------------------------------------------

// What the folders are found from: the environment's values as they are
// (empty when unset) and the text of user-dirs.dirs (empty when none).
struct XdgEnvironment {
    std::string home;
    std::string configHome;  // XDG_CONFIG_HOME
    std::string dataHome;    // XDG_DATA_HOME
    std::string cacheHome;   // XDG_CACHE_HOME
    std::string userDirs;    // the contents of $XDG_CONFIG_HOME/user-dirs.dirs
};

// $XDG_CONFIG_HOME, or ~/.config when it is unset, empty or not absolute.
std::string XdgConfigHome(const XdgEnvironment &env);
// Where the user directories file lies: XdgConfigHome/user-dirs.dirs.
std::string UserDirsFile(const XdgEnvironment &env);

// The value of key (for example "XDG_DESKTOP_DIR") in the text of a
// user-dirs.dirs file: "$HOME/..." or an absolute path in double quotes;
// nothing for other forms or a missing key. The last assignment wins.
std::optional<std::string> UserDirFromFile(std::string_view userDirs, std::string_view key,
                                           const std::string &home);

// The path of the folder with the given CSIDL number; empty for a folder
// that has no place on a freedesktop system.
std::string FreedesktopFolder(int csidl, const XdgEnvironment &env);

// --- Drives -------------------------------------------------------------------

struct MountEntry {
    unsigned major = 0;
    unsigned minor = 0;
    std::string mountPoint;
    std::string fsType;
    std::string source;
};

// The lines of /proc/self/mountinfo, in order; malformed lines are skipped.
// Mount points have their octal escapes (\040 and the like) undone.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// Kernel interfaces and other file systems that hold no user files.
bool IsPseudoFileSystem(std::string_view fsType);

// The drive type of a mount: remote for network file systems, cdrom for
// iso9660 and udf, ramdisk for tmpfs and ramfs, removable when the block
// device says so, fixed otherwise.
int MountDriveType(const MountEntry &mount, bool removableDevice);

// The mount that holds path (absolute, without "." or ".." parts): the last
// listed one whose mount point is the longest leading part of path. Null when
// none does.
const MountEntry *MountHolding(const std::vector<MountEntry> &mounts, std::string_view path);

// --- Shortcuts as Desktop Entry files -------------------------------------------

struct DesktopEntry {
    std::string fileName;  // the shortcut file's own name, for Name
    std::optional<std::string> target;
    std::optional<std::string> arguments;  // a Windows command line of arguments
    std::optional<std::string> description;
    std::optional<std::string> iconPath;
    int iconIndex = 0;
    std::optional<std::string> workingDirectory;
    std::optional<int> showCommand;  // as the show command numbers
};

// One argument of an Exec key, quoted as the Desktop Entry Specification
// requires (double quotes around an argument with a reserved character, "\"
// before ", `, $ and \ inside them; % doubled), before the string escapes.
std::string QuoteExecArgument(std::string_view argument);
// A value of a string key: "\" "\n" "\t" "\r" written as escapes, a leading
// space as "\s". Fails for other control characters, which no string may hold.
Result<std::string> EscapeDesktopValue(std::string_view value);
// The whole file: [Desktop Entry] with Type=Application, Name (description,
// else the file name without .desktop), Comment, Exec (target, then the
// arguments split as Windows splits a command line), Icon, Path, and the
// show command and icon index as X-Bootnest- keys.
Result<std::string> DesktopEntryText(const DesktopEntry &entry);

}  // namespace bootnest::windows
