// manifest.h -- the payload manifest of an installer: which solid blocks the
// payload holds, and for every folder, file and symbolic link where it goes,
// its mode and, for files, its block, offset, size and SHA-1 digest.
//
// The manifest is UTF-8 text, one record a line, fields separated by tabs:
//
//   bootnest-payload 1
//   block  NAME SIZE                          (NAME: the block's entry below
//                                              the payload folder; SIZE: its
//                                              bytes once expanded)
//   dir    MODE PATH
//   file   BLOCK OFFSET SIZE MODE [MTIME] SHA1 PATH
//                                             (BLOCK: index of a block line,
//                                              from 0; MODE in octal)
//   link   TARGET PATH
//   copy   MODE [MTIME] SHA1 FROM PATH        (a file whose bytes equal those
//                                              of the earlier file FROM)
//
// PATH is relative to the installation folder, with "/" between components.
// A file larger than what is left of its block runs on into the blocks that
// follow, each from its start (files larger than a block span several).
// MTIME, the file's modification time in seconds since 1970 UTC (decimal,
// may be negative), is left out by payloads that do not carry times.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace bootnest::setup {

constexpr char kManifestHeader[] = "bootnest-payload 1";

// A block is one archive entry; its expanded size fits a CRAP size field.
// Files may be larger: they span blocks.
constexpr uint64_t kMaxBlockSize = 0x7fffffff;

// The modification time of a file record that carries none.
constexpr int64_t kNoTime = INT64_MIN;

struct Block {
    std::string name;
    uint64_t size = 0;
};

struct DirRecord {
    uint32_t mode = 0755;
    std::string path;
};

struct FileRecord {
    uint32_t block = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t mode = 0644;
    std::string sha1;  // 40 lower-case hexadecimal digits
    std::string path;
    int64_t mtime = kNoTime;
};

// A file stored once and installed again under another path.
struct CopyRecord {
    uint32_t mode = 0644;
    std::string sha1;
    size_t from = 0;  // index of the file record it repeats
    std::string path;
    int64_t mtime = kNoTime;
};

struct LinkRecord {
    std::string target;
    std::string path;
};

struct Manifest {
    std::vector<Block> blocks;
    std::vector<DirRecord> dirs;
    std::vector<FileRecord> files;
    std::vector<LinkRecord> links;
    std::vector<CopyRecord> copies;

    // Bytes of all files together, copies included.
    uint64_t TotalBytes() const;
};

// Whether path is a relative path that stays where it is put: components
// separated by single "/", none empty, "." or "..", no backslash, no drive,
// no control character. Fails with a message that names the path.
Status CheckRelativePath(std::string_view path);

// Whether a link target, read from the folder of the link at linkPath, stays
// inside the installation folder (relative, without a way above the root).
Status CheckLinkTarget(std::string_view target, std::string_view linkPath);

// Reads a manifest. Fails with "manifest line N: ..." on the first line that
// is not well formed: an unknown record, a bad number, a path that could
// leave the installation folder, a file running past the last block,
// overlapping the file before it or running into a block that holds
// another, a path given twice, a copy of a file that no earlier line names
// or with another digest.
Result<Manifest> ParseManifest(std::string_view text);

// Writes a manifest that ParseManifest reads back as it is.
std::string FormatManifest(const Manifest &manifest);

}  // namespace bootnest::setup
