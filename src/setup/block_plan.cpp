// block_plan.cpp -- cutting the packing order into solid blocks.
#include "setup/block_plan.h"

#include <algorithm>

namespace bootnest::setup {

namespace {

// Cuts files [begin, end), all of one kind, into the fewest blocks of at most
// limit bytes that the run needs, each aimed at an equal share of the run.
void PlanRun(const std::vector<PlannedFile> &files, size_t begin, size_t end, uint64_t limit,
             std::vector<size_t> *starts) {
    limit = std::max<uint64_t>(limit, 1);
    uint64_t total = 0;
    for (size_t i = begin; i < end; ++i) total += files[i].size;
    const uint64_t count = std::max<uint64_t>(1, (total + limit - 1) / limit);
    const uint64_t share = (total + count - 1) / count;
    starts->push_back(begin);
    uint64_t filled = 0;
    uint64_t made = 1;  // blocks of this run so far
    size_t held = 0;    // files in the current block
    for (size_t i = begin; i < end; ++i) {
        const uint64_t size = files[i].size;
        // A file goes to the next block when most of it would lie past the
        // share (unless this is the run's last block: what the rounding left
        // over stays in it), or when it would overfill the block.
        if (held > 0 && ((made < count && filled + size / 2 > share) || filled + size > limit)) {
            starts->push_back(i);
            filled = 0;
            held = 0;
            ++made;
        }
        filled += size;
        ++held;
    }
}

}  // namespace

std::vector<size_t> PlanBlocks(const std::vector<PlannedFile> &files, const BlockLimits &limits) {
    std::vector<size_t> starts;
    for (size_t begin = 0; begin < files.size();) {
        size_t end = begin;
        while (end < files.size() && files[end].kind == files[begin].kind) ++end;
        PlanRun(files, begin, end,
                files[begin].kind == FileKind::NearCopy ? limits.compressedBlockSize : limits.blockSize,
                &starts);
        begin = end;
    }
    return starts;
}

std::vector<bool> FindNearCopies(const std::vector<std::string> &names,
                                 const std::vector<uint64_t> &sizes) {
    std::vector<bool> near(names.size(), false);
    for (size_t i = 1; i < names.size() && i < sizes.size(); ++i) {
        uint64_t small = std::min(sizes[i - 1], sizes[i]);
        uint64_t large = std::max(sizes[i - 1], sizes[i]);
        if (large > 0 && names[i - 1] == names[i] && (large - small) * 50 <= large) {
            near[i - 1] = near[i] = true;
        }
    }
    return near;
}

}  // namespace bootnest::setup
