// system_tables.h -- the word tables and value forms of the system commands
// (bootnest::Windows::*): folder names and their CSIDL numbers, drive
// subcommands and type names, shortcut options and show commands, version
// and GUID text. Pure: no Tcl, no system calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bootnest::windows {

// --- Shell and DLL versions -------------------------------------------------

// A DLL version value: major in the high 16 bits, the low 16 bits of minor in
// the low 16 bits; 0 means no version was found.
constexpr uint32_t MakeVersion(uint32_t major, uint32_t minor) {
    return (major << 16) | (minor & 0xFFFFu);
}
// The highest version value of a shell older than version 5.
constexpr uint32_t kLastOldShellVersion = 0x4FFFF;
constexpr bool IsOldShell(uint32_t shellVersion) { return shellVersion <= kLastOldShellVersion; }

// "major.minor", as "%d.%d" writes it.
std::string FormatVersion(int major, int minor);

// Major and minor from a version string split at runs of "." (as strtok
// splits it), each read with atoi; anything after the second piece is
// ignored. Returns false when there is no second piece ("5", "5, 1, 2600").
bool ParseVersionText(std::string_view text, int *major, int *minor);

// --- Special folders ----------------------------------------------------------

constexpr size_t kFolderCount = 57;
// The names an old shell (before version 5) knows: DESKTOP to HISTORY.
constexpr size_t kOldShellFolderCount = 30;

// The folder names, null-terminated, for the shell version given: all 57, or
// the first 30 for a shell older than version 5. Index i of either names the
// folder whose CSIDL number is FolderCsidl(i).
const char *const *FolderNames(uint32_t shellVersion);
int FolderCsidl(size_t index);

// Every "\" turned into "/".
std::string ForwardSlashes(std::string path);

// --- Drives -------------------------------------------------------------------

enum class DriveOption { List, Type, Size, Freespace };
extern const char *const kDriveOptions[];

constexpr int kDriveTypeCount = 7;
// The name of a drive type number (0 "unknown" .. 6 "ramdisk"); numbers
// outside the table are "unknown".
const char *DriveTypeName(int type);
// Drive type numbers, as the system reports them.
enum DriveType : int {
    kDriveUnknown = 0,
    kDriveNoRootDir = 1,
    kDriveRemovable = 2,
    kDriveFixed = 3,
    kDriveRemote = 4,
    kDriveCdrom = 5,
    kDriveRamdisk = 6,
};

// The root path of a drive as Windows wants it: the text with a "\" added
// unless it already ends in one ("C:" and "C:\" both give "C:\").
std::string DriveRootPath(std::string drive);

// The word that asks drive freespace for the caller's share; exact match.
constexpr char kUserFreeSpaceWord[] = "-user";

// --- dll ----------------------------------------------------------------------

enum class DllOption { Version };
extern const char *const kDllOptions[];
// A DLL name fills a buffer of this many bytes with its terminator.
constexpr size_t kDllNameBuffer = 260;

// --- Shortcuts -----------------------------------------------------------------

enum class ShortcutOption { Arguments, Description, Icon, ObjectPath, ShowCommand, WorkingDirectory };
extern const char *const kShortcutOptions[];
extern const char *const kShowCommands[];
// The show command number of an index into kShowCommands.
int ShowCommandNumber(size_t index);
// The kShowCommands word of a show command number; null when none.
const char *ShowCommandName(int number);

// Option values and the shortcut path fill buffers of this many units with
// their terminator; a value may use all but two of them.
constexpr size_t kShortcutBuffer = 8192;
constexpr size_t kLongestShortcutValue = kShortcutBuffer - 2;
constexpr size_t kLongestShortcutPath = kShortcutBuffer - 1;

// --- GUIDs ----------------------------------------------------------------------

// 16 bytes in the text order of a GUID as 36 characters: groups of 8, 4, 4,
// 4 and 12 lower-case hexadecimal digits joined by hyphens.
std::string FormatUuid(const uint8_t bytes[16]);
// Makes 16 random bytes a version-4 (random) UUID: version and variant bits.
void MarkRandomUuid(uint8_t bytes[16]);
// "{" text "}".
std::string BracedGuid(const std::string &text);

}  // namespace bootnest::windows
