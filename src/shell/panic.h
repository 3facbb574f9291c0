// panic.h -- the runtime's panic routine: a "Fatal Error in Wish" box, then exit.
#pragma once

namespace bootnest::shell {

// Formats the message printf-style into a 1024-byte buffer (cut short when
// longer), shows it and ends the process with status 1. Never returns.
[[noreturn]] void BootnestPanic(const char *format, ...);

}  // namespace bootnest::shell
