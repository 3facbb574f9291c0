// panic.cpp -- the runtime's panic routine.
#include "shell/panic.h"

#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"

namespace bootnest::shell {

void BootnestPanic(const char *format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);  // never writes past the buffer
    va_end(args);
    platform::FatalErrorBox("Fatal Error in Wish", message);
}

}  // namespace bootnest::shell
