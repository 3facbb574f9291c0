// glob.h -- glob matching with letter case ignored, as Tcl's string match -nocase.
#pragma once

#include <string_view>

namespace bootnest::archivefs {

// True when text matches pattern: "*" any run (also "/"), "?" one character,
// "[...]" a set or range ("[a-z]"), "\x" a literal x. ASCII letters compare
// without regard to case; other bytes exactly.
bool GlobMatchNoCase(std::string_view pattern, std::string_view text);

}  // namespace bootnest::archivefs
