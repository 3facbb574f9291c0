// system_tables.cpp -- the word tables and value forms of the system commands.
#include "windows/system_tables.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace bootnest::windows {

namespace {

// Pairs a getFolder name with its CSIDL number; the name's place in kFolders is the index the
// lookup returns and FolderCsidl turns back into the number.
struct Folder {
    const char *name;
    int csidl;
};

// In the order scripts have always seen in the error message. The first 30
// are the ones shells before version 5 know.
constexpr Folder kFolders[kFolderCount] = {
    {"DESKTOP", 0},
    {"INTERNET", 1},
    {"PROGRAMS", 2},
    {"CONTROLS", 3},
    {"PRINTERS", 4},
    {"PERSONAL", 5},
    {"FAVORITES", 6},
    {"STARTUP", 7},
    {"RECENT", 8},
    {"SENDTO", 9},
    {"BITBUCKET", 10},
    {"STARTMENU", 11},
    {"DESKTOPDIRECTORY", 16},
    {"DRIVES", 17},
    {"NETWORK", 18},
    {"NETHOOD", 19},
    {"FONTS", 20},
    {"TEMPLATES", 21},
    {"COMMON_STARTMENU", 22},
    {"COMMON_PROGRAMS", 23},
    {"COMMON_STARTUP", 24},
    {"COMMON_DESKTOPDIRECTORY", 25},
    {"APPDATA", 26},
    {"PRINTHOOD", 27},
    {"ALTSTARTUP", 29},
    {"COMMON_ALTSTARTUP", 30},
    {"COMMON_FAVORITES", 31},
    {"INTERNET_CACHE", 32},
    {"COOKIES", 33},
    {"HISTORY", 34},
    {"MYDOCUMENTS", 12},
    {"MYMUSIC", 13},
    {"MYVIDEO", 14},
    {"LOCAL_APPDATA", 28},
    {"COMMON_APPDATA", 35},
    {"WINDOWS", 36},
    {"SYSTEM", 37},
    {"PROGRAM_FILES", 38},
    {"MYPICTURES", 39},
    {"PROFILE", 40},
    {"SYSTEMX86", 41},
    {"PROGRAM_FILESX86", 42},
    {"PROGRAM_FILES_COMMON", 43},
    {"PROGRAM_FILES_COMMONX86", 44},
    {"COMMON_TEMPLATES", 45},
    {"COMMON_DOCUMENTS", 46},
    {"COMMON_ADMINTOOLS", 47},
    {"ADMINTOOLS", 48},
    {"CONNECTIONS", 49},
    {"COMMON_MUSIC", 53},
    {"COMMON_PICTURES", 54},
    {"COMMON_VIDEO", 55},
    {"RESOURCES", 56},
    {"RESOURCES_LOCALIZED", 57},
    {"COMMON_OEM_LINKS", 58},
    {"CDBURN_AREA", 59},
    {"COMPUTERSNEARME", 61},
};

// Tcl's index lookup wants null-terminated arrays of names: one per shell
// generation, built once from kFolders.
struct NameTables {
    // One slot more than the names, for the null that ends each table; old repeats the first 30
    // names, so an index means the same folder in either table.
    const char *all[kFolderCount + 1];
    const char *old[kOldShellFolderCount + 1];
    NameTables() {
        for (size_t i = 0; i < kFolderCount; i++) all[i] = kFolders[i].name;
        all[kFolderCount] = nullptr;
        for (size_t i = 0; i < kOldShellFolderCount; i++) old[i] = kFolders[i].name;
        old[kOldShellFolderCount] = nullptr;
    }
};

// A function-local static is built on the first call only, and C++ makes that first build happen
// once even when threads call together.
const NameTables &Names() {
    static const NameTables tables;
    return tables;
}

// Indexed by the DriveType numbers, so the order here must follow that enum: 0 is "unknown" and 6
// is "ramdisk".
constexpr const char *kDriveTypeNames[kDriveTypeCount] = {
    "unknown", "no root dir", "removable", "fixed", "remote", "cdrom", "ramdisk",
};

// SW_HIDE, SW_SHOWMAXIMIZED, SW_SHOWMINNOACTIVE, SW_SHOWNORMAL.
constexpr int kShowCommandNumbers[] = {0, 3, 7, 1};

// atoi's reading of a piece, with numbers beyond an int held at its limits
// instead of overflowing.
int LeadingNumber(const std::string &piece) {
    // strtol stops at the first character that is not a digit, so "3a" gives 3 and "" or "x" gives
    // 0; on overflow it returns LONG_MAX or LONG_MIN, which the checks below bring down to the int
    // limits.
    long value = std::strtol(piece.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace

// Null-terminated for Tcl's index lookup; each table's order must match its enum (DriveOption,
// DllOption, ShortcutOption), since the index found is used as the enum value.
const char *const kDriveOptions[] = {"list", "type", "size", "freespace", nullptr};
const char *const kDllOptions[] = {"version", nullptr};
const char *const kShortcutOptions[] = {"-arguments",   "-description", "-icon", "-objectpath",
                                        "-showcommand", "-workingdirectory", nullptr};
// Same order as kShowCommandNumbers: "maximized" is index 1 and so number 3.
const char *const kShowCommands[] = {"hidden", "maximized", "minimized", "normal", nullptr};

std::string FormatVersion(int major, int minor) {
    // Two ints take at most 11 characters each; with the dot and the terminator that is 24, inside
    // the 32 bytes.
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d", major, minor);
    return text;
}

bool ParseVersionText(std::string_view text, int *major, int *minor) {
    // The pieces between runs of ".", as strtok gives them; atoi of each
    // reads its leading number and stops at anything else.
    std::string pieces[2];
    size_t found = 0;
    size_t i = 0;
    // For "5.1.2600" the pieces are "5" and "1", giving 5 and 1; "..6..0" gives "6" and "0"; "5"
    // or "5, 1, 2600" finds only one piece and so fails.
    while (found < 2) {
        while (i < text.size() && text[i] == '.') i++;
        if (i >= text.size()) break;
        size_t end = text.find('.', i);
        if (end == std::string_view::npos) end = text.size();
        pieces[found++] = std::string(text.substr(i, end - i));
        i = end;
    }
    if (found < 2) return false;
    *major = LeadingNumber(pieces[0]);
    *minor = LeadingNumber(pieces[1]);
    return true;
}

const char *const *FolderNames(uint32_t shellVersion) {
    return IsOldShell(shellVersion) ? Names().old : Names().all;
}

// Indexes past the table give -1.
int FolderCsidl(size_t index) { return index < kFolderCount ? kFolders[index].csidl : -1; }

std::string ForwardSlashes(std::string path) {
    for (char &c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

const char *DriveTypeName(int type) {
    return type >= 0 && type < kDriveTypeCount ? kDriveTypeNames[type] : kDriveTypeNames[0];
}

std::string DriveRootPath(std::string drive) {
    // "C:" becomes "C:\", "C:\" stays as it is, and an empty string becomes "\".
    if (drive.empty() || drive.back() != '\\') drive.push_back('\\');
    return drive;
}

int ShowCommandNumber(size_t index) {
    // An index past the four words gives 1, the number of "normal".
    return index < sizeof kShowCommandNumbers / sizeof kShowCommandNumbers[0]
               ? kShowCommandNumbers[index]
               : 1;
}

const char *ShowCommandName(int number) {
    // Stops at kShowCommands' null, so only four numbers are tried: 1 gives "normal", and 2 gives
    // null.
    for (size_t i = 0; kShowCommands[i]; i++) {
        if (kShowCommandNumbers[i] == number) return kShowCommands[i];
    }
    return nullptr;
}

std::string FormatUuid(const uint8_t bytes[16]) {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; i++) {
        // Hyphens go before bytes 4, 6, 8 and 10, which yields the 8-4-4-4-12 groups; a byte 0xAB
        // is written "ab".
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(kHex[bytes[i] >> 4]);
        text.push_back(kHex[bytes[i] & 0xF]);
    }
    return text;
}

void MarkRandomUuid(uint8_t bytes[16]) {
    // Keeps the low nibble and sets the high nibble to 4, so 0xD3 becomes 0x43.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    // Keeps the low six bits and sets the top two to 10, so 0xFF becomes 0xBF.
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
}

std::string BracedGuid(const std::string &text) { return "{" + text + "}"; }

}  // namespace bootnest::windows
