// platform.h -- what the runtime asks of the operating system, as whole tasks.
//
// One backend per platform, chosen at build time: platform_posix.cpp here,
// platform_win32.cpp for the Windows executable. Nothing else in the runtime
// includes a system header for these tasks.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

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
// Linux, else ModulePath().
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
Result<int> RunSystemCommand(const std::string &command);

}  // namespace bootnest::platform
