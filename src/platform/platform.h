// platform.h -- what the runtime asks of the operating system, as whole tasks.
//
// One backend per platform, chosen at build time: platform_posix.cpp here,
// platform_win32.cpp for the Windows executable. Nothing else in the runtime
// includes a system header for these tasks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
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

// Operating-system file handles as Tcl_GetChannelHandle gives them: a file
// descriptor off Windows, a HANDLE on Windows. Both calls work at the
// handle's current position and bypass every buffer above it.

// Reads up to n bytes. Returns the count, 0 at the end of the file, or -1
// with the cause ("permission denied", ...) in *error.
long ReadHandle(void *handle, void *buf, size_t n, std::string *error);

// Writes all n bytes, retrying after short writes. Fails with the cause
// alone ("no space left on device"); part of the bytes may be written.
Status WriteHandle(void *handle, const void *buf, size_t n);

// The local time of a moment, as the C library's localtime gives it, into
// *out. False when the library cannot convert it.
bool LocalTime(int64_t seconds, std::tm *out);

}  // namespace bootnest::platform
