// glob.h -- glob matching with letter case ignored, as Tcl's string match -nocase.
#pragma once

#include <string>
#include <string_view>

namespace bootnest::archivefs {

// True when text matches pattern: "*" any run (also "/"), "?" one character,
// "[...]" a set or range ("[a-z]"), "\x" a literal x. ASCII letters compare
// without regard to case; other bytes exactly.
bool GlobMatchNoCase(std::string_view pattern, std::string_view text);

// The form in which a directory's child is joined to the directory for a
// glob result: a name that begins with "~" goes as "./~name", which Tcl
// writes as "dir/~name" instead of taking it for a user's home directory
// (and instead of giving it back without its directory).
std::string GlobJoinName(std::string_view name);

}  // namespace bootnest::archivefs
