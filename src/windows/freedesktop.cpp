// freedesktop.cpp -- special folders, drives and shortcuts the freedesktop
// way, as pure functions over what the platform layer gathered.
#include "windows/freedesktop.h"

#include <cstring>

#include "shell/split_command_line.h"
#include "windows/system_tables.h"

namespace bootnest::windows {

namespace {

// A path counts as absolute only when it starts with "/"; an empty or relative HOME or XDG value
// is therefore ignored by every caller below.
bool IsAbsolute(const std::string &path) { return !path.empty() && path[0] == '/'; }

// A directory without trailing slashes ("/" stays), so that joining does
// not double them: HOME is "/" for many service accounts and containers.
std::string NoTrailingSlash(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

// dir (absolute, no trailing slash) followed by tail, which begins with "/".
std::string Join(const std::string &dir, std::string_view tail) {
    // Joining onto the root must not give "//": Join("/", "/.config") is "/.config", while
    // Join("/home/u", "/.config") is "/home/u/.config".
    return dir == "/" ? std::string(tail) : dir + std::string(tail);
}

// ~ followed by tail (which begins with "/"); empty without an absolute home.
std::string BelowHome(const XdgEnvironment &env, std::string_view tail) {
    // An empty result stands for "no such folder" and passes through Below and FreedesktopFolder
    // unchanged.
    return IsAbsolute(env.home) ? Join(NoTrailingSlash(env.home), tail) : std::string();
}

// A base directory variable: used only when absolute, as the XDG Base
// Directory Specification asks; else the default below home.
std::string BaseDir(const std::string &value, const XdgEnvironment &env, const char *fallback) {
    // A relative or empty value falls back to the default: with configHome "" and home "/home/u/",
    // the result is "/home/u/.config".
    if (IsAbsolute(value)) return NoTrailingSlash(value);
    return BelowHome(env, fallback);
}

std::string DataHome(const XdgEnvironment &env) { return BaseDir(env.dataHome, env, "/.local/share"); }
std::string CacheHome(const XdgEnvironment &env) { return BaseDir(env.cacheHome, env, "/.cache"); }

std::string Below(const std::string &dir, const char *name) {
    // Keeps an empty base empty instead of turning it into a bare tail such as "/applications".
    return dir.empty() ? dir : Join(dir, name);
}

// One user directory: user-dirs.dirs, else ~/fallback.
std::string UserDir(const XdgEnvironment &env, const char *key, const char *fallback) {
    // A usable line in user-dirs.dirs wins over the default, even when it names a folder outside
    // home.
    if (auto dir = UserDirFromFile(env.userDirs, key, env.home)) return *dir;
    return BelowHome(env, std::string("/") + fallback);
}

// The shell-quoted value of a user-dirs.dirs line after the "=": the text
// between double quotes with "\" escapes undone. Nothing when unquoted.
std::optional<std::string> QuotedValue(std::string_view text) {
    // Only double-quoted values are read; text after the closing quote is ignored. For "\"My
    // \\\"Docs\\\"\"", the value is My "Docs". A missing closing quote, including one hidden by a
    // trailing backslash, gives nothing.
    if (text.empty() || text[0] != '"') return std::nullopt;
    std::string value;
    for (size_t i = 1; i < text.size(); i++) {
        char c = text[i];
        if (c == '"') return value;
        if (c == '\\' && i + 1 < text.size()) c = text[++i];
        value.push_back(c);
    }
    return std::nullopt;
}

constexpr std::string_view kHomeVariable = "$HOME";

// File systems whose data lies elsewhere on the network.
constexpr const char *kRemoteFileSystems[] = {
    "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "9p", "afs", "ceph", "glusterfs",
    "fuse.sshfs", "fuse.glusterfs", "fuse.davfs", "davfs", "fuse.rclone", "fuse.s3fs",
};

constexpr const char *kPseudoFileSystems[] = {
    "proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "securityfs", "pstore",
    "debugfs", "tracefs", "mqueue", "hugetlbfs", "configfs", "fusectl", "bpf", "binfmt_misc",
    "autofs", "rpc_pipefs", "nsfs", "efivarfs", "selinuxfs", "nfsd", "devfs", "usbfs",
    "xenfs", "sockfs", "pipefs", "fuse.gvfsd-fuse", "fuse.portal", "fuse.lxcfs", "smackfs",
    "apparmorfs",
};

// Exact, case-sensitive comparison, so "fuse.sshfs" matches but another fuse subtype needs its own
// entry.
bool InList(std::string_view word, const char *const *list, size_t count) {
    for (size_t i = 0; i < count; i++) {
        if (word == list[i]) return true;
    }
    return false;
}

// A field of a mountinfo line with its \ooo escapes undone.
std::string Unescape(std::string_view field) {
    std::string out;
    for (size_t i = 0; i < field.size(); i++) {
        // A backslash is decoded only when three more characters follow and they form an octal
        // number no larger than 377, so the result fits one byte; "\040" becomes a space, and
        // anything else is copied as it stands.
        if (field[i] == '\\' && field.size() - i > 3) {
            const char *d = field.data() + i + 1;
            if (d[0] >= '0' && d[0] <= '3' && d[1] >= '0' && d[1] <= '7' && d[2] >= '0' && d[2] <= '7') {
                out.push_back(static_cast<char>((d[0] - '0') * 64 + (d[1] - '0') * 8 + (d[2] - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// Fields are separated by runs of spaces only; an empty or all-blank line gives no fields.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') i++;
        if (i >= line.size()) break;
        size_t end = line.find(' ', i);
        if (end == std::string_view::npos) end = line.size();
        fields.push_back(line.substr(i, end - i));
        i = end;
    }
    return fields;
}

bool ParseDevice(std::string_view text, unsigned *major, unsigned *minor) {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 >= text.size()) return false;
    unsigned values[2] = {0, 0};
    std::string_view parts[2] = {text.substr(0, colon), text.substr(colon + 1)};
    for (int p = 0; p < 2; p++) {
        for (char c : parts[p]) {
            // Refusing to grow past 0xFFFFFF keeps value * 10 + 9 within 32 bits, so a long run of
            // digits fails instead of wrapping. Empty halves are refused earlier: ":5" and "8:"
            // are not devices.
            if (c < '0' || c > '9' || values[p] > 0xFFFFFFu) return false;
            values[p] = values[p] * 10 + static_cast<unsigned>(c - '0');
        }
    }
    *major = values[0];
    *minor = values[1];
    return true;
}

// Characters that make an Exec argument need quotes.
constexpr char kReservedInExec[] = " \t\n\"'\\><~|&;$*?#()`";
// Characters that need a "\" inside the quotes.
constexpr char kEscapedInQuotes[] = "\"`$\\";

}  // namespace

std::string XdgConfigHome(const XdgEnvironment &env) { return BaseDir(env.configHome, env, "/.config"); }

std::string UserDirsFile(const XdgEnvironment &env) {
    return Below(XdgConfigHome(env), "/user-dirs.dirs");
}

std::optional<std::string> UserDirFromFile(std::string_view userDirs, std::string_view key,
                                           const std::string &home) {
    // Every matching line is read, and the last usable one wins, as later assignments override
    // earlier ones.
    std::optional<std::string> found;
    size_t start = 0;
    while (start < userDirs.size()) {
        size_t end = userDirs.find('\n', start);
        if (end == std::string_view::npos) end = userDirs.size();
        std::string_view line = userDirs.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        // The key must start the line after leading blanks and be followed at once by "=";
        // "XDG_MUSIC_DIR =" does not match.
        if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != '=') {
            continue;
        }
        std::optional<std::string> value = QuotedValue(line.substr(key.size() + 1));
        if (!value) continue;
        // "$HOME" alone or followed by "/...", else an absolute path.
        if (value->compare(0, kHomeVariable.size(), kHomeVariable) == 0 &&
            (value->size() == kHomeVariable.size() || (*value)[kHomeVariable.size()] == '/')) {
            // A "$HOME" value cannot be resolved without an absolute home, so that line is skipped
            // and an earlier match, if any, stands.
            if (!IsAbsolute(home)) continue;
            std::string rest = value->substr(kHomeVariable.size());
            // "$HOME" gives home itself and "$HOME/Music" gives "/home/u/Music"; "$HOMEX" is not a
            // home reference and, being relative, is dropped by the branch below.
            found = rest.empty() ? NoTrailingSlash(home) : Join(NoTrailingSlash(home), rest);
        } else if (IsAbsolute(*value)) {
            found = *value;
        }
    }
    return found;
}

std::string FreedesktopFolder(int csidl, const XdgEnvironment &env) {
    // Unknown folder numbers yield an empty string; the per-user folders are also empty when home
    // is missing or relative.
    switch (csidl) {
        case 0:   // DESKTOP
        case 16:  // DESKTOPDIRECTORY
            return UserDir(env, "XDG_DESKTOP_DIR", "Desktop");
        case 5:   // PERSONAL
        case 12:  // MYDOCUMENTS
            return UserDir(env, "XDG_DOCUMENTS_DIR", "Documents");
        case 13: return UserDir(env, "XDG_MUSIC_DIR", "Music");        // MYMUSIC
        case 39: return UserDir(env, "XDG_PICTURES_DIR", "Pictures");  // MYPICTURES
        case 14: return UserDir(env, "XDG_VIDEOS_DIR", "Videos");      // MYVIDEO
        case 21: return UserDir(env, "XDG_TEMPLATES_DIR", "Templates");  // TEMPLATES
        case 2:   // PROGRAMS
        case 11:  // STARTMENU
            return Below(DataHome(env), "/applications");
        case 22:  // COMMON_STARTMENU
        case 23:  // COMMON_PROGRAMS
            return "/usr/share/applications";
        case 7: return Below(XdgConfigHome(env), "/autostart");  // STARTUP
        case 24: return "/etc/xdg/autostart";                    // COMMON_STARTUP
        case 26: return XdgConfigHome(env);                      // APPDATA
        case 28: return DataHome(env);                           // LOCAL_APPDATA
        case 35: return "/usr/share";                            // COMMON_APPDATA
        case 20: return BelowHome(env, "/.local/share/fonts");  // FONTS
        case 40: return IsAbsolute(env.home) ? NoTrailingSlash(env.home) : std::string();  // PROFILE
        case 38: return "/opt";                                  // PROGRAM_FILES
        case 32: return CacheHome(env);                          // INTERNET_CACHE
        default: return std::string();
    }
}

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
    // id parent major:minor root mount-point options [optional...] - type source super
    std::vector<MountEntry> mounts;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::vector<std::string_view> fields = SplitFields(text.substr(start, end - start));
        start = end + 1;
        // Optional fields lie between field 5 and the "-" separator, so the search starts at index
        // 6; a line needs the type and source after "-", else it is skipped.
        size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-") separator++;
        if (fields.size() < 6 || separator + 2 >= fields.size()) continue;
        MountEntry mount;
        if (!ParseDevice(fields[2], &mount.major, &mount.minor)) continue;
        mount.mountPoint = Unescape(fields[4]);
        mount.fsType = Unescape(fields[separator + 1]);
        mount.source = Unescape(fields[separator + 2]);
        // Mount points that are not absolute cannot be matched against paths by MountHolding, so
        // they are dropped.
        if (mount.mountPoint.empty() || mount.mountPoint[0] != '/') continue;
        mounts.push_back(std::move(mount));
    }
    return mounts;
}

bool IsPseudoFileSystem(std::string_view fsType) {
    return InList(fsType, kPseudoFileSystems, sizeof kPseudoFileSystems / sizeof *kPseudoFileSystems);
}

// The checks run in order: a remote or optical type wins over the removable flag, so an NFS mount
// is remote even on removable hardware.
int MountDriveType(const MountEntry &mount, bool removableDevice) {
    if (InList(mount.fsType, kRemoteFileSystems, sizeof kRemoteFileSystems / sizeof *kRemoteFileSystems)) {
        return kDriveRemote;
    }
    if (mount.fsType == "iso9660" || mount.fsType == "udf") return kDriveCdrom;
    if (mount.fsType == "tmpfs" || mount.fsType == "ramfs") return kDriveRamdisk;
    if (removableDevice) return kDriveRemovable;
    return kDriveFixed;
}

const MountEntry *MountHolding(const std::vector<MountEntry> &mounts, std::string_view path) {
    const MountEntry *best = nullptr;
    for (const MountEntry &mount : mounts) {
        std::string_view point = mount.mountPoint;
        // Matching works on whole path components: "/home" holds "/home" and "/home/a" but not
        // "/homework". "/" holds every path.
        bool holds = point == "/" ||
                     (path.substr(0, point.size()) == point &&
                      (path.size() == point.size() || path[point.size()] == '/'));
        // Later mounts on the same point hide earlier ones.
        if (holds && (!best || point.size() >= best->mountPoint.size())) best = &mount;
    }
    return best;
}

std::string QuoteExecArgument(std::string_view argument) {
    std::string out;
    // An empty argument is quoted so it stays one word: "" becomes "\"\"". "a b" becomes "\"a
    // b\"", and "$x" becomes "\"\\$x\"".
    bool quote = argument.empty() || argument.find_first_of(kReservedInExec) != std::string_view::npos;
    if (quote) out.push_back('"');
    for (char c : argument) {
        if (quote && std::strchr(kEscapedInQuotes, c)) out.push_back('\\');
        // A lone % would start a field code.
        if (c == '%') out.push_back('%');
        out.push_back(c);
    }
    if (quote) out.push_back('"');
    return out;
}

Result<std::string> EscapeDesktopValue(std::string_view value) {
    std::string out;
    for (size_t i = 0; i < value.size(); i++) {
        unsigned char c = static_cast<unsigned char>(value[i]);
        // Backslash, newline, tab and CR use the format's escapes; other control characters and
        // DEL cannot be written and fail the whole value.
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case ' ':
                // Leading blanks would be taken as part of the "=" separator.
                out += i == 0 ? "\\s" : " ";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    return MakeError("a Desktop Entry cannot hold control characters");
                }
                out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

Result<std::string> DesktopEntryText(const DesktopEntry &entry) {
    std::string text = "[Desktop Entry]\nType=Application\n";
    // Appends key=value with the value escaped; fails as the escaping does.
    auto add = [&text](const char *key, std::string_view value) -> bool {
        Result<std::string> escaped = EscapeDesktopValue(value);
        if (!escaped) return false;
        text += key;
        text += '=';
        text += *escaped;
        text += '\n';
        return true;
    };
    // Built once for every failure below, since add reports only whether escaping succeeded.
    const Error badValue = MakeError("a Desktop Entry cannot hold control characters");

    std::string name = entry.fileName;
    constexpr std::string_view kSuffix = ".desktop";
    // The ".desktop" suffix is cut from the default name, but a file named just ".desktop" keeps
    // its whole name, since the name must be longer than the suffix.
    if (name.size() > kSuffix.size() && name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0) {
        name.resize(name.size() - kSuffix.size());
    }
    // A non-empty description replaces the file-derived name; an empty one still yields an empty
    // Comment line below.
    if (entry.description && !entry.description->empty()) name = *entry.description;
    if (!add("Name", name)) return badValue;
    if (entry.description && !add("Comment", *entry.description)) return badValue;
    if (entry.target) {
        std::string exec = QuoteExecArgument(*entry.target);
        if (entry.arguments) {
            // The arguments are one command line, as Windows programs get
            // them: split it the way they would.
            std::vector<std::string> words = shell::SplitCommandLine("p " + *entry.arguments);
            for (size_t i = 1; i < words.size(); i++) exec += " " + QuoteExecArgument(words[i]);
        }
        // The whole Exec value is escaped once more, so backslashes added by quoting are doubled
        // in the file.
        if (!add("Exec", exec)) return badValue;
    }
    if (entry.iconPath && !entry.iconPath->empty() && !add("Icon", *entry.iconPath)) return badValue;
    if (entry.workingDirectory && !entry.workingDirectory->empty() &&
        !add("Path", *entry.workingDirectory)) {
        return badValue;
    }
    // The format has no window state: kept for whoever reads it back.
    if (entry.showCommand) {
        const char *show = ShowCommandName(*entry.showCommand);
        text += "X-Bootnest-ShowCommand=";
        // A show command with no name is written as "normal".
        text += show ? show : "normal";
        text += '\n';
    }
    if (entry.iconPath && !entry.iconPath->empty()) {
        // The icon index is written only together with a non-empty icon path, matching the Icon
        // key above.
        text += "X-Bootnest-IconIndex=" + std::to_string(entry.iconIndex) + "\n";
    }
    return text;
}

}  // namespace bootnest::windows
