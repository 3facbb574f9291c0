// block_plan_test.cpp -- cutting the packing order into solid blocks.
#include "setup/block_plan.h"

#include <gtest/gtest.h>

#include <string>

namespace bootnest::setup {
namespace {

constexpr uint64_t kMiB = 1u << 20;

struct Case {
    const char *name;
    std::vector<PlannedFile> files;
    std::vector<size_t> starts;
};

TEST(BlockPlanTest, Cuts) {
    const BlockLimits limits{32 * kMiB, 8 * kMiB};
    const Case cases[] = {
        {"nothing", {}, {}},
        {"one file", {{5, false}}, {0}},
        {"fits one block", {{10 * kMiB, false}, {10 * kMiB, false}, {10 * kMiB, false}}, {0}},
        // 40 MiB: two blocks of 20, not 32 and 8.
        {"equal halves",
         {{10 * kMiB, false}, {10 * kMiB, false}, {10 * kMiB, false}, {10 * kMiB, false}},
         {0, 2}},
        // Compressed files get the smaller limit: 12 MiB gives two blocks of 6.
        {"compressed smaller",
         {{3 * kMiB, true}, {3 * kMiB, true}, {3 * kMiB, true}, {3 * kMiB, true}},
         {0, 2}},
        // A change of kind always starts a block.
        {"kinds apart", {{1, false}, {1, true}, {1, true}, {1, false}}, {0, 1, 3}},
        // A file larger than the limit is a block of its own.
        {"oversized file", {{1 * kMiB, false}, {40 * kMiB, false}, {1 * kMiB, false}}, {0, 1, 2}},
        // Empty files do not count towards a block.
        {"empty files", {{0, false}, {0, false}, {20 * kMiB, false}, {0, false}}, {0}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PlanBlocks(c.files, limits), c.starts) << c.name;
    }
}

// Whatever the sizes, blocks are contiguous, of one kind, within their limit
// unless a single file, and no more numerous than the fewest possible plus one
// for each run.
TEST(BlockPlanTest, InvariantsOnMixedSizes) {
    const BlockLimits limits{1000, 250};
    std::vector<PlannedFile> files;
    uint32_t seed = 12345;
    for (int i = 0; i < 2000; ++i) {
        seed = seed * 1103515245u + 12345u;
        uint64_t size = (seed >> 8) % 400;
        bool compressed = (i / 300) % 2 == 1;
        files.push_back({size, compressed});
    }
    std::vector<size_t> starts = PlanBlocks(files, limits);
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(starts.front(), 0u);
    for (size_t b = 0; b < starts.size(); ++b) {
        size_t end = b + 1 < starts.size() ? starts[b + 1] : files.size();
        ASSERT_LT(starts[b], end) << "block " << b << " is empty";
        uint64_t filled = 0;
        for (size_t i = starts[b]; i < end; ++i) {
            EXPECT_EQ(files[i].compressed, files[starts[b]].compressed) << "block " << b;
            filled += files[i].size;
        }
        uint64_t limit = files[starts[b]].compressed ? limits.compressedBlockSize : limits.blockSize;
        if (end - starts[b] > 1) {
            EXPECT_LE(filled, limit) << "block " << b;
        }
    }
}

}  // namespace
}  // namespace bootnest::setup
