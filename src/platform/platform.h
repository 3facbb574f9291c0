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
#include <string>

#include "common/result.h"

namespace bootnest::platform {

// Shows a start-up error (caption and text) and ends the process at once with
// status 1, running no exit handlers. Where there is no message box, the
// caption and text go to the standard error stream.
[[noreturn]] void FatalErrorBox(const char *caption, const char *text);

// The running executable's full path, with "/" separators.
std::string ModulePath();

// Name of the system encoding when the platform fixes one ("cp1252" from the
// ANSI code page on Windows); empty where Tcl reads it from the environment.
std::string SystemEncodingName();

// Runs command through the system's shell ("/bin/sh -c" off Windows; on
// Windows the text is started directly as a program) and waits for it.
// Gives its exit status, or "process creation failed".
Result<int> RunSystemCommand(const std::string &command);

// Breaks time down into local time fields, safely from any thread (the
// reentrant form of localtime). False when the time cannot be converted.
bool LocalTime(std::time_t time, std::tm *fields);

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
// the system encoding, or wchar_t text on Windows). Fails with the system's
// message.
Result<std::unique_ptr<ReadOnlyFile>> OpenReadOnlyFile(const void *nativePath);

}  // namespace bootnest::platform
