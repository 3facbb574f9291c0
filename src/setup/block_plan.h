// block_plan.h -- where the payload's solid blocks begin and end.
//
// Files come in their packing order, each with its size and whether its
// bytes are compressed already. A block holds files of one kind only. The
// installer expands blocks on every core at once, so a block is a unit of
// work: blocks of already-compressed files, which cost the LZMA decoder
// several times more per byte, are cut smaller, and each run of files of one
// kind is cut into blocks of about equal size rather than full blocks and a
// small rest, so that the cores finish together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bootnest::setup {

struct PlannedFile {
    uint64_t size = 0;
    bool compressed = false;  // a kind whose bytes are compressed already
};

struct BlockLimits {
    uint64_t blockSize = 32u << 20;       // most bytes of a block of other files
    uint64_t compressedBlockSize = 8u << 20;  // of a block of compressed files
};

// The index of the first file of each block, in order (the first is 0);
// empty for no files. A block exceeds its limit only when it is one file.
std::vector<size_t> PlanBlocks(const std::vector<PlannedFile> &files, const BlockLimits &limits);

}  // namespace bootnest::setup
