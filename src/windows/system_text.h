// system_text.h -- Tcl strings to and from the text the platform layer's
// system calls take (see platform.h): the ANSI bytes on Windows, the system
// encoding elsewhere.
#pragma once

#include <tcl.h>

#include <string>

namespace bootnest::windows {

// The system text of a Tcl value.
std::string SystemText(Tcl_Obj *obj);
// The UTF-8 bytes of a Tcl value (a zero character becomes a zero byte).
std::string Utf8Text(Tcl_Obj *obj);
// A new Tcl string from system text (byte for byte on Windows).
Tcl_Obj *NewSystemTextObj(const std::string &text);

}  // namespace bootnest::windows
