// tk_header.h -- Tk's header without the X11 macros that collide with
// ordinary names (X11 defines Status as a macro).
#pragma once

#include <tk.h>

#ifdef Status
#undef Status
#endif
