// path.h -- the key form of paths below the archive file systems' mount points.
//
// Both archive file systems index entries by canonical path: absolute, with
// "/" separators, ASCII capitals lowered and one trailing "/" removed.
#pragma once

#include <string>
#include <string_view>

#include "common/ascii.h"

namespace bootnest::archivefs {

// Whether path begins with "/", "\" or an ASCII letter and ":" (a drive).
inline bool IsAbsolutePath(std::string_view path) {
    if (path.empty()) return false;
    if (path[0] == '/' || path[0] == '\\') return true;
    return IsAsciiLetter(path[0]) && path.size() > 1 && path[1] == ':';
}

// A copy of text; with lower set, ASCII A-Z become a-z and no other byte changes.
std::string CopyPath(std::string_view text, bool lower);

// name placed below base, then folded: a leading drive letter and colon is
// dropped; a name that then begins with "\" or "/" (one or two of them) is
// taken from the root instead. Separators ("/" or "\") are written as "/";
// one followed by another is dropped; "." and ".." components (ended by a
// separator or the end) go, ".." with the component before it (never above the root, nor past a leading drive "C:"). An empty
// result is "/".
std::string ConcatPath(std::string_view base, std::string_view name);

// The canonical form of path: an absolute path (leading "/", "\" or drive
// letter and colon) is folded as ConcatPath folds, its drive kept; a relative
// one is ConcatPath(cwd, path); then ASCII capitals are lowered, "\" becomes
// "/", and one trailing "/" is removed ("/" alone becomes "").
std::string CanonicalPath(std::string_view path, std::string_view cwd);

// The last component of a folded absolute path ("/a/b" gives "b", "/" gives "/").
std::string_view LastComponent(std::string_view path);

}  // namespace bootnest::archivefs
