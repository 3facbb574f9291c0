// block_plan.h -- which files share a solid block of the payload, and where
// the blocks begin and end.
//
// Files come in their packing order, each with its size and its kind. A
// block holds files of one kind only. The installer expands blocks on every
// core at once, so a block is a unit of work: blocks of already-compressed
// files, which cost the LZMA decoder several times more per byte, are cut
// smaller, and each run of files of one kind is cut into blocks of about
// equal size rather than full blocks and a small rest, so that the cores
// finish together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bootnest::setup {

enum class FileKind {
    Plain,       // compresses: text, code, most binaries
    NearCopy,    // compressed already, but nearly the same as another file
    Compressed,  // compressed already and like no other: stored as it is
};

struct PlannedFile {
    uint64_t size = 0;
    FileKind kind = FileKind::Plain;
};

struct BlockLimits {
    uint64_t blockSize = 48u << 20;           // most bytes of a block of plain or stored files
    uint64_t compressedBlockSize = 12u << 20;  // of a block of near copies
};

// The index of the first file of each block, in order (the first is 0);
// empty for no files. A block exceeds its limit only when it holds one file
// besides empty ones.
std::vector<size_t> PlanBlocks(const std::vector<PlannedFile> &files, const BlockLimits &limits);

// Already-compressed files gain from LZMA only where one nearly repeats
// another (the same document compressed with another header, or a
// changelog a few lines longer): LZMA then finds the long matches. Given the
// file names and sizes of such files, ordered by name and then size, tells
// for each whether it has a neighbour of the same name within 2% of its size.
std::vector<bool> FindNearCopies(const std::vector<std::string> &names,
                                 const std::vector<uint64_t> &sizes);

}  // namespace bootnest::setup
