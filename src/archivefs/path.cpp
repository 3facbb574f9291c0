// path.cpp -- turning any path into the key form used by the archive indexes.
//
// The fold works on bytes and only knows "/", "\", "." and ASCII letters, so
// text in any ASCII-compatible encoding (UTF-8 included) passes through it
// unchanged apart from those.
#include "archivefs/path.h"

#include "common/ascii.h"

namespace bootnest::archivefs {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool HasDrivePrefix(std::string_view text) {
    return text.size() >= 2 && IsAsciiLetter(text[0]) && text[1] == ':';
}

// True when text[pos] ends a "." or ".." component: the end of the text or
// a separator of either kind. Archives written on Windows name "..\x" as
// readily as "../x", and both must fold away alike.
bool EndsDotComponent(std::string_view text, size_t pos) {
    return pos == text.size() || IsSeparator(text[pos]);
}

// Folds text (base, "/" and name) into out: separators ("/" or "\") become
// "/", a separator followed by another is dropped, "." components go and
// ".." removes the component before it.
void Fold(std::string_view text, std::string *out) {
    // A leading drive prefix is the root of a drive-letter path: ".." never
    // removes it, so "C:/x/../.." stays on drive C.
    const size_t rootLength = HasDrivePrefix(text) ? 2 : 0;
    size_t pos = 0;
    while (pos < text.size()) {
        char c = text[pos];
        if (!IsSeparator(c)) {
            out->push_back(c);
            ++pos;
            continue;
        }
        size_t next = pos + 1;
        if (next < text.size() && IsSeparator(text[next])) {
            // Runs of separators shrink to one: only the last is written.
            ++pos;
            continue;
        }
        if (next < text.size() && text[next] == '.') {
            if (EndsDotComponent(text, next + 1)) {
                pos = next + 1;  // "/." goes; a following "/" is read next
                continue;
            }
            if (text[next + 1] == '.' && EndsDotComponent(text, next + 2)) {
                // "/..": drop the last component written, with the separator
                // before it. At the root there is nothing to drop.
                size_t slash = out->rfind('/');
                if (slash != std::string::npos && slash >= rootLength) out->resize(slash);
                pos = next + 2;
                continue;
            }
        }
        out->push_back('/');
        ++pos;
    }
}

}  // namespace

std::string CopyPath(std::string_view text, bool lower) {
    std::string copy(text);
    if (lower) {
        for (char &c : copy) c = LowerAscii(c);
    }
    return copy;
}

std::string ConcatPath(std::string_view base, std::string_view name) {
    if (HasDrivePrefix(name)) name.remove_prefix(2);

    // A name that starts at a root ("\\server", "\x", "/x", "//x") replaces
    // the base; at most two leading separators of each kind are dropped.
    bool fromRoot = false;
    for (char separator : {'\\', '/'}) {
        if (!name.empty() && name[0] == separator) {
            name.remove_prefix(1);
            if (!name.empty() && name[0] == separator) name.remove_prefix(1);
            fromRoot = true;
        }
    }

    std::string text;
    text.reserve((fromRoot ? 0 : base.size()) + 1 + name.size());
    if (!fromRoot) text.append(base);
    text.push_back('/');
    text.append(name);

    std::string folded;
    folded.reserve(text.size());
    Fold(text, &folded);
    if (folded.empty()) folded = "/";
    return folded;
}

std::string CanonicalPath(std::string_view path, std::string_view cwd) {
    std::string result;
    if (IsAbsolutePath(path)) {
        // Folded too, so that "/m//x", "/m/./x" and "/m/a/../x" name the
        // entry that "/m/x" names, as they would on any disk.
        std::string text(path);
        for (char &c : text) c = (c == '\\') ? '/' : c;
        result.reserve(text.size());
        Fold(text, &result);
    } else {
        result = ConcatPath(cwd, path);
    }
    for (char &c : result) c = (c == '\\') ? '/' : LowerAscii(c);
    if (!result.empty() && result.back() == '/') result.pop_back();
    return result;
}

std::string_view LastComponent(std::string_view path) {
    size_t end = path.size();
    while (end > 0 && path[end - 1] == '/') --end;
    if (end == 0) return path.empty() ? path : path.substr(0, 1);
    size_t slash = path.rfind('/', end - 1);
    size_t start = (slash == std::string_view::npos) ? 0 : slash + 1;
    return path.substr(start, end - start);
}

}  // namespace bootnest::archivefs
