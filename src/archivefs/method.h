// method.h -- how an archive entry's bytes are stored, in the terms every
// format is converted to when its records are read.
//
// Each format maps its own marks onto Method next to its field table (CRAP's
// method letters, ZIP's method numbers); the names are what scripts see in
// the -method attribute and what bootnest-pack lists.
#pragma once

#include <cstdint>

namespace bootnest::archivefs {

enum class Method : uint8_t {
    Stored,       // the bytes as they are
    Deflate,      // raw deflate (no zlib header or trailer)
    Lzma,         // LZMA with a 5-byte properties header
    Unsupported,  // a method this runtime cannot expand
};

// "none", "zlib", "lzma" or "unknown".
constexpr const char *MethodName(Method method) {
    switch (method) {
    case Method::Stored: return "none";
    case Method::Deflate: return "zlib";
    case Method::Lzma: return "lzma";
    case Method::Unsupported: break;
    }
    return "unknown";
}

}  // namespace bootnest::archivefs
