// platform_posix_system.cpp -- what the system commands ask of a freedesktop
// system: XDG folders, mounted file systems as drives, shared-library
// versions, random UUIDs and Desktop Entry files as shortcuts.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/ascii.h"
#include "platform/platform.h"
#include "windows/freedesktop.h"
#include "windows/system_tables.h"

namespace bootnest::platform {

namespace {

// Files read whole here are small; anything larger is not what it claims.
constexpr size_t kLargestConfigFile = 1 << 20;

// The file's bytes, at most kLargestConfigFile of them; empty when it cannot
// be read. Read in pieces: files below /proc report no size. Plain read():
// C++ streams would bring their locale machinery (most of a megabyte) into
// the statically linked runtime.
std::string ReadSmallFile(const std::string &path) {
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char piece[16384];
    while (text.size() < kLargestConfigFile) {
        ssize_t got = read(fd, piece, sizeof piece);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(piece, static_cast<size_t>(got));
    }
    close(fd);
    if (text.size() > kLargestConfigFile) text.resize(kLargestConfigFile);
    return text;
}

std::string Environment(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
}

std::string HomeDirectory() {
    std::string home = Environment("HOME");
    if (!home.empty()) return home;
    // No HOME: the password database's entry for this user.
    struct passwd entry;
    struct passwd *found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir) {
        return found->pw_dir;
    }
    return std::string();
}

// The version in a library file name: what follows ".so." ("libz.so.1.2.13"
// gives 1 and 2).
bool VersionFromFileName(const std::string &path, int *major, int *minor) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    size_t so = name.rfind(".so.");
    if (so == std::string::npos) return false;
    return windows::ParseVersionText(std::string_view(name).substr(so + 4), major, minor);
}

// The DT_SONAME of a loaded library, from its dynamic section.
std::string Soname(const struct link_map *map) {
    const char *strtab = nullptr;
    ElfW(Addr) sonameOffset = 0;
    bool haveSoname = false;
    for (const ElfW(Dyn) *dyn = map->l_ld; dyn && dyn->d_tag != DT_NULL; dyn++) {
        if (dyn->d_tag == DT_STRTAB) {
            ElfW(Addr) address = dyn->d_un.d_ptr;
            // The loader relocates this entry in place on most systems;
            // where it does not, it is still relative to the load address.
            if (address < map->l_addr) address += map->l_addr;
            strtab = reinterpret_cast<const char *>(address);
        } else if (dyn->d_tag == DT_SONAME) {
            sonameOffset = dyn->d_un.d_val;
            haveSoname = true;
        }
    }
    return strtab && haveSoname ? std::string(strtab + sonameOffset) : std::string();
}

// The file system type and device of the mount that holds an absolute path.
struct HeldBy {
    bool found = false;
    windows::MountEntry mount;
};

HeldBy FindMount(const std::string &path) {
    HeldBy held;
    std::vector<windows::MountEntry> mounts = windows::ParseMountInfo(ReadSmallFile("/proc/self/mountinfo"));
    if (const windows::MountEntry *mount = windows::MountHolding(mounts, path)) {
        held.found = true;
        held.mount = *mount;
    }
    return held;
}

// Whether the block device says it is removable; a partition asks its disk.
bool IsRemovableDevice(unsigned major, unsigned minor) {
    if (major == 0) return false;
    std::string device = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    for (const char *file : {"/removable", "/../removable"}) {
        std::string flag = ReadSmallFile(device + file);
        if (!flag.empty()) return flag[0] == '1';
    }
    return false;
}

// strerror's words with a lower-case first letter, as Tcl words them.
std::string Reason(int error) {
    std::string text = std::strerror(error);
    if (!text.empty()) text[0] = LowerAscii(text[0]);
    return text;
}

// Writes text to path through a temporary file beside it that is renamed
// over path once whole: a reader never sees half a file, and a failure
// leaves nothing behind. Gives the system's reason on failure.
std::string WriteWhole(const std::string &path, const std::string &text) {
    size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = dir + (dir == "/" ? "." : "/.") + name + ".XXXXXX";
    std::vector<char> tempName(temp.begin(), temp.end());
    tempName.push_back('\0');
    int fd = mkstemp(tempName.data());
    if (fd < 0) return Reason(errno);
    int error = 0;
    // Readable by all, as menu entries must be for the desktop to list them.
    if (fchmod(fd, 0644) != 0) error = errno;
    size_t done = 0;
    while (!error && done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno != EINTR) error = errno;
        } else {
            done += static_cast<size_t>(n);
        }
    }
    if (!error && fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && !error) error = errno;
    if (!error && rename(tempName.data(), path.c_str()) != 0) error = errno;
    if (error) {
        unlink(tempName.data());
        return Reason(error);
    }
    return std::string();
}

}  // namespace

bool SystemTextIsBytes() { return false; }

// The Desktop Entry format is UTF-8: a description in the system encoding
// (Latin-1 under LANG=C) would be an invalid entry, its other characters lost.
bool ShortcutDescriptionIsUtf8() { return true; }

uint32_t QueryDllVersion(const std::string &name, std::string *text) {
    void *handle = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) return 0;
    int major = 0;
    int minor = 0;
    bool found = false;
    struct link_map *map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map) {
        // The file the loader took, links followed, then the soname.
        char resolved[PATH_MAX];
        if (map->l_name && realpath(map->l_name, resolved)) {
            found = VersionFromFileName(resolved, &major, &minor);
        }
        if (!found) found = VersionFromFileName(Soname(map), &major, &minor);
    }
    dlclose(handle);
    if (!found) return 0;
    if (text) *text = windows::FormatVersion(major, minor);
    return windows::MakeVersion(static_cast<uint32_t>(major), static_cast<uint32_t>(minor));
}

// The freedesktop table answers every folder name a current shell knows.
uint32_t ShellVersion() { return windows::MakeVersion(6, 0); }

std::string SpecialFolderPath(int csidl) {
    windows::XdgEnvironment env;
    env.home = HomeDirectory();
    env.configHome = Environment("XDG_CONFIG_HOME");
    env.dataHome = Environment("XDG_DATA_HOME");
    env.cacheHome = Environment("XDG_CACHE_HOME");
    std::string userDirs = windows::UserDirsFile(env);
    if (!userDirs.empty()) env.userDirs = ReadSmallFile(userDirs);
    return windows::FreedesktopFolder(csidl, env);
}

std::vector<std::string> ListDrives() {
    std::vector<std::string> drives;
    for (const windows::MountEntry &mount : windows::ParseMountInfo(ReadSmallFile("/proc/self/mountinfo"))) {
        if (windows::IsPseudoFileSystem(mount.fsType)) continue;
        bool seen = false;
        for (const std::string &drive : drives) seen = seen || drive == mount.mountPoint;
        if (!seen) drives.push_back(mount.mountPoint);
    }
    return drives;
}

int DriveTypeOf(const std::string &drive) {
    char resolved[PATH_MAX];
    if (drive.empty() || !realpath(drive.c_str(), resolved)) return windows::kDriveNoRootDir;
    HeldBy held = FindMount(resolved);
    if (!held.found) return windows::kDriveUnknown;
    return windows::MountDriveType(held.mount, IsRemovableDevice(held.mount.major, held.mount.minor));
}

std::optional<DriveInfo> QueryDrive(const std::string &drive) {
    struct statvfs fs;
    if (drive.empty() || statvfs(drive.c_str(), &fs) != 0) return std::nullopt;
    DriveInfo info;
    uint64_t unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
    info.total = static_cast<uint64_t>(fs.f_blocks) * unit;
    info.free = static_cast<uint64_t>(fs.f_bfree) * unit;
    info.userFree = static_cast<uint64_t>(fs.f_bavail) * unit;
    return info;
}

Result<std::string> NewGuid() {
    uint8_t bytes[16];
    size_t done = 0;
    while (done < sizeof bytes) {
        ssize_t n = getrandom(bytes + done, sizeof bytes - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return MakeError("could not generate GUID");
        }
        done += static_cast<size_t>(n);
    }
    windows::MarkRandomUuid(bytes);
    return windows::FormatUuid(bytes);
}

ShortcutOutcome CreateShortcut(const std::string &path, const std::vector<ShortcutProperty> &properties,
                               bool) {
    windows::DesktopEntry entry;
    entry.fileName = path.substr(path.find_last_of('/') + 1);
    for (const ShortcutProperty &property : properties) {
        switch (property.field) {
            case ShortcutProperty::Arguments: entry.arguments = property.text; break;
            case ShortcutProperty::Description: entry.description = property.text; break;
            case ShortcutProperty::Icon:
                entry.iconPath = property.text;
                entry.iconIndex = property.number;
                break;
            case ShortcutProperty::ObjectPath: entry.target = property.text; break;
            case ShortcutProperty::ShowCommand: entry.showCommand = property.number; break;
            case ShortcutProperty::WorkingDirectory: entry.workingDirectory = property.text; break;
        }
    }
    ShortcutOutcome outcome;
    Result<std::string> text = windows::DesktopEntryText(entry);
    if (!text) {
        outcome.message = text.message();
        return outcome;
    }
    outcome.saveReason = WriteWhole(path, *text);
    outcome.ok = outcome.saveReason.empty();
    return outcome;
}

}  // namespace bootnest::platform
