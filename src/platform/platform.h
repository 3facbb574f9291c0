// platform.h -- what the runtime asks of the operating system, as whole tasks.
//
// One backend per platform, chosen at build time: platform_posix.cpp here,
// platform_win32.cpp for the Windows executable. Nothing else in the runtime
// includes a system header for these tasks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"

namespace bootnest::platform {

// Shows a start-up error (caption and text) and ends the process at once with
// status 1, running no exit handlers. Where there is no message box, the
// caption and text go to the standard error stream.
[[noreturn]] void FatalErrorBox(const char *caption, const char *text);

// The running executable's full path, with "/" separators.
std::string ModulePath();

// The path through which the runtime opens its own file for the life of the
// process. It must reach the running program whatever its folder is called,
// even a name that the locale's encoding cannot spell: "/proc/self/exe" on
// Linux, else ModulePath(); empty when the system tells neither.
std::string OwnFilePath();

// Whether path names the running program's own file (through links or not).
bool IsOwnFile(const std::string &path);

// An anonymous file in memory holding a copy of a shared library, so that the
// library can be loaded without writing it to a folder that may forbid
// running code (a noexec /tmp). Path() names it for the system's loader.
// Moves only; the file goes with its owner unless kept.
class MemoryFile {
public:
    // Gives an error where the system offers no such file (off Linux, or an
    // old kernel); the caller then copies the library to a temporary file.
    static Result<MemoryFile> Create(const char *name, const void *data, size_t size);
    MemoryFile(MemoryFile &&other) noexcept
        : descriptor_(other.descriptor_), path_(std::move(other.path_)) {
        other.descriptor_ = -1;
    }
    MemoryFile &operator=(MemoryFile &&) = delete;
    MemoryFile(const MemoryFile &) = delete;
    ~MemoryFile();
    const std::string &Path() const { return path_; }
    // Leaves the file open for the life of the process. The system's loader
    // knows a library by the name it was loaded under: once a library is
    // loaded from Path(), no other file may ever get that name.
    void Keep() { descriptor_ = -1; }

private:
    MemoryFile(int descriptor, std::string path) : descriptor_(descriptor), path_(std::move(path)) {}
    int descriptor_;
    std::string path_;
};

// Name of the system encoding when the platform fixes one ("cp1252" from the
// ANSI code page on Windows); empty where Tcl reads it from the environment.
std::string SystemEncodingName();

// Runs command through the system's shell ("/bin/sh -c" off Windows; on
// Windows the text is started directly as a program) and waits for it.
// Gives its exit status, or "process creation failed".
// The command is UTF-8 text; Windows gets it as UTF-16.
Result<int> RunSystemCommand(const std::string &command);

// Operating-system file handles as Tcl_GetChannelHandle gives them: a file
// descriptor off Windows, a HANDLE on Windows. Both calls work at the
// handle's current position and bypass every buffer above it.

// Reads up to n bytes. Returns the count, 0 at the end of the file, or -1
// with the cause ("permission denied", ...) in *error.
long ReadHandle(void *handle, void *buf, size_t n, std::string *error);

// Writes all n bytes, retrying after short writes. Fails with the cause
// alone ("no space left on device"); part of the bytes may be written.
Status WriteHandle(void *handle, const void *buf, size_t n);

// Opens the file at nativePath (Tcl's native form of a path) for reading
// from its start, as a handle that ReadHandle and CopyBetweenHandles take
// and CloseReadHandle ends. Fails with the cause ("permission denied").
Result<void *> OpenReadHandle(const void *nativePath);
void CloseReadHandle(void *handle);

// One entry of a folder, of the kind the entry itself is: a symbolic link
// (on Windows any reparse point Tcl calls a link) is a Link whatever it
// leads to.
struct FolderEntry {
    enum class Kind { File, Directory, Link, Other };
    std::string name;  // in FolderNameEncoding
    Kind kind = Kind::Other;
};

// Lists the folder at nativePath (Tcl's native form), without "." and "..",
// in no particular order, mostly without a status call per entry. Fails
// with the cause ("permission denied").
Result<std::vector<FolderEntry>> ListFolder(const void *nativePath);

// The Tcl encoding of FolderEntry names: null for the system encoding.
const char *FolderNameEncoding();

// What CopyBetweenHandles did.
struct HandleCopy {
    enum class Outcome { Copied, Unsupported, ReadFailed, WriteFailed };
    Outcome outcome = Outcome::Unsupported;
    uint64_t count = 0;  // bytes copied (Copied); 0 at the end of the input
    std::string cause;   // "no space left on device" (ReadFailed, WriteFailed)
};

// Copies up to n bytes from one handle's position to the other's inside
// the system, moving both positions, where the system can (two files it
// copies between itself, as copy_file_range does); Unsupported, with
// nothing copied and neither position moved, where it cannot.
HandleCopy CopyBetweenHandles(void *from, void *to, uint64_t n);

// The local time of a moment, as the C library's localtime gives it, into
// *out. False when the library cannot convert it.
bool LocalTime(int64_t seconds, std::tm *out);

// A file held open for reading at given positions. Reads carry no shared
// position, so any number of threads may read at once. While it is open the
// file may be renamed or deleted (its bytes stay readable here) but, on
// Windows, not written.
class ReadOnlyFile {
public:
    virtual ~ReadOnlyFile() = default;
    // Reads up to n bytes at pos. Returns the count (short only at the end of
    // the file) or -1 on an error.
    virtual long ReadAt(int64_t pos, void *buf, size_t n) = 0;
    // The file's size and modification time (in the system's own units) as
    // they are now; false when they cannot be told.
    virtual bool Stamp(int64_t *size, int64_t *modified) = 0;
};

// Opens the file at nativePath (Tcl's native form of a path: char text in
// the system encoding, or wchar_t text on Windows). Fails with a short
// message; callers that report to scripts give Tcl's own.
Result<std::unique_ptr<ReadOnlyFile>> OpenReadOnlyFile(const void *nativePath);

// --- What the setup kit asks: file times, its own file, stop signals ---

// The modification time of the file at path (UTF-8 text), in seconds since
// 1970 UTC, into *seconds; false when the file cannot be asked.
bool FileModifiedTime(const std::string &path, int64_t *seconds);

// A file being written from its start, through the system's own calls
// (no buffer, no locale machinery of the C++ library).
class OutputFile {
public:
    virtual ~OutputFile() = default;
    // Writes all n bytes. Fails with the system's reason.
    virtual Status Write(const void *data, size_t n) = 0;
    // Closes the file; fails with the reason of a late failure (a full
    // disk may show only here). Safe to repeat.
    virtual Status Close() = 0;
};

// Creates the file at path (UTF-8 text), or empties the one there, for
// writing; readable and writable by its owner alone until its mode is set.
// Fails with the system's reason.
Result<std::unique_ptr<OutputFile>> CreateOutputFile(const std::string &path);

// File tasks of the extraction, on UTF-8 paths, each failing with the
// system's reason. SetFileMode takes Unix permission bits (on Windows only
// the owner's write bit counts: without it the file is read-only);
// MoveFileOver renames over an existing file; CreateFolders makes the
// folder and those on the way; MakeSymbolicLink makes a link to a file.
Status SetFileMode(const std::string &path, uint32_t mode);
Status MoveFileOver(const std::string &from, const std::string &to);
Status RemoveFile(const std::string &path);
Status CreateFolders(const std::string &path);
Status MakeSymbolicLink(const std::string &target, const std::string &path);

// Sets the modification time of the file at path (UTF-8 text) to seconds
// since 1970 UTC. Fails with the system's reason.
Status SetFileModifiedTime(const std::string &path, int64_t seconds);

// Removes the file of the running program, at path (UTF-8 text), together
// with the way there: afterwards the folder that held it can be removed.
// Off Windows the name is simply unlinked. Windows keeps a running program's
// file: it is moved into the user's temporary folder instead (marked for
// deletion at the next restart where the user may do so, and removed by
// the next call once the program has ended), or, where it
// cannot move, marked to go at the next restart with its folder (which goes
// only if empty then). Gives true when the path is free now, false when it
// is only marked; fails when neither works.
Result<bool> RemoveRunningProgram(const std::string &path);

// Catches the requests to stop the process that a user or the system sends
// (Ctrl-C, a terminal hung up, a polite kill; on Windows the console's
// Ctrl-C, Ctrl-Break and close events) from now on: instead of ending the
// process each calls onStop, which may only do what is safe in a signal
// handler (set a flag, mark a Tcl asynchronous handler). A second call
// replaces onStop; ReleaseStopRequests restores the system's handling.
void CatchStopRequests(void (*onStop)(int number));
void ReleaseStopRequests();

// The name of a stop request number as onStop gets it ("SIGINT").
std::string StopRequestName(int number);

// --- What the system commands (bootnest::Windows::*) ask of the machine ---
//
// Text in and out of these is "system text": on Windows the bytes of the ANSI
// code page, handed over unconverted; elsewhere the system encoding's bytes.

// True where system text is the low 8 bits of each character of a Tcl
// string (Windows); false where it is the string in the system encoding.
bool SystemTextIsBytes();

// True where a shortcut file holds its description as UTF-8 whatever the
// system encoding (a Desktop Entry file); false where it takes system text.
bool ShortcutDescriptionIsUtf8();

// The version of the named shared library (a DLL on Windows), as the loader
// would find it by that name: major in the high 16 bits, minor in the low 16
// bits, 0 when no version is found. On success text, when given, receives
// "major.minor"; otherwise it is left alone.
uint32_t QueryDllVersion(const std::string &name, std::string *text);

// The version value of the desktop shell, as QueryDllVersion gives it for
// the shell's library; a shell older than version 5 knows fewer folders.
uint32_t ShellVersion();

// The file-system path of the special folder with the given CSIDL number,
// with "/" separators; empty when the folder has no path or none is found.
// No folder is created.
std::string SpecialFolderPath(int csidl);

// The root paths of the drives: "C:\" and the like on Windows, the mount
// points of real file systems elsewhere.
std::vector<std::string> ListDrives();

// The drive type number (0 unknown, 1 no root dir, 2 removable, 3 fixed,
// 4 remote, 5 cdrom, 6 ramdisk) of the drive that drive names.
int DriveTypeOf(const std::string &drive);

// Sizes of a drive in bytes.
struct DriveInfo {
    uint64_t total = 0;
    uint64_t free = 0;      // free on the drive
    uint64_t userFree = 0;  // what the caller may use of it (quotas, reserve)
};
// Nothing when the drive cannot be asked.
std::optional<DriveInfo> QueryDrive(const std::string &drive);

// A new GUID as 36 characters (8-4-4-4-12 lower-case hexadecimal digits), or
// "could not generate GUID".
Result<std::string> NewGuid();

// One property of a shortcut, in the order the script gave it.
struct ShortcutProperty {
    enum Field { Arguments, Description, Icon, ObjectPath, ShowCommand, WorkingDirectory };
    Field field;
    std::string text;  // the value; the icon's path for Icon
    int number = 0;    // the icon index, or the show command number
};
// What became of a shortcut. When not ok, one of: failedProperty, the index
// of the property the link refused; saveReason, the system's words (system
// text) for why the file could not be written; message, anything else.
struct ShortcutOutcome {
    bool ok = false;
    int failedProperty = -1;
    std::string saveReason;
    std::string message;
};
// Writes the shortcut file at path (replacing one that is there) with the
// properties applied in order, a later one overriding an earlier: a shell
// link (.lnk) through the wide or, when wide is false, the ANSI interface on
// Windows, a Desktop Entry file elsewhere. Either the whole file is in place
// afterwards or nothing was written; a failed save gives the system's reason.
ShortcutOutcome CreateShortcut(const std::string &path, const std::vector<ShortcutProperty> &properties,
                               bool wide);

}  // namespace bootnest::platform
