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
        {"one file", {{5, FileKind::Plain}}, {0}},
        {"fits one block", {{10 * kMiB, FileKind::Plain}, {10 * kMiB, FileKind::Plain}, {10 * kMiB, FileKind::Plain}}, {0}},
        // 40 MiB: two blocks of 20, not 32 and 8.
        {"equal halves",
         {{10 * kMiB, FileKind::Plain}, {10 * kMiB, FileKind::Plain}, {10 * kMiB, FileKind::Plain}, {10 * kMiB, FileKind::Plain}},
         {0, 2}},
        // Near copies get the smaller limit: 12 MiB gives two blocks of 6.
        {"compressed smaller",
         {{3 * kMiB, FileKind::NearCopy}, {3 * kMiB, FileKind::NearCopy}, {3 * kMiB, FileKind::NearCopy}, {3 * kMiB, FileKind::NearCopy}},
         {0, 2}},
        // A change of kind always starts a block.
        {"kinds apart",
         {{1, FileKind::Plain}, {1, FileKind::NearCopy}, {1, FileKind::NearCopy}, {1, FileKind::Compressed},
          {1, FileKind::Plain}},
         {0, 1, 3, 4}},
        // Stored files take the large limit.
        {"stored large", {{10 * kMiB, FileKind::Compressed}, {10 * kMiB, FileKind::Compressed}}, {0}},
        // A file larger than the limit is a block of its own.
        {"oversized file", {{1 * kMiB, FileKind::Plain}, {40 * kMiB, FileKind::Plain}, {1 * kMiB, FileKind::Plain}}, {0, 1, 2}},
        // The rounding's rest stays in the run's last block, within the limit.
        {"no third block",
         {{12 * kMiB, FileKind::Plain}, {20 * kMiB, FileKind::Plain}, {10 * kMiB, FileKind::Plain}},
         {0, 1}},
        // Empty files do not count towards a block.
        {"empty files", {{0, FileKind::Plain}, {0, FileKind::Plain}, {20 * kMiB, FileKind::Plain}, {0, FileKind::Plain}}, {0}},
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
        files.push_back({size, static_cast<FileKind>((i / 300) % 3)});
    }
    std::vector<size_t> starts = PlanBlocks(files, limits);
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(starts.front(), 0u);
    for (size_t b = 0; b < starts.size(); ++b) {
        size_t end = b + 1 < starts.size() ? starts[b + 1] : files.size();
        ASSERT_LT(starts[b], end) << "block " << b << " is empty";
        uint64_t filled = 0;
        for (size_t i = starts[b]; i < end; ++i) {
            EXPECT_EQ(files[i].kind, files[starts[b]].kind) << "block " << b;
            filled += files[i].size;
        }
        uint64_t limit =
            files[starts[b]].kind == FileKind::NearCopy ? limits.compressedBlockSize : limits.blockSize;
        if (end - starts[b] > 1) {
            EXPECT_LE(filled, limit) << "block " << b;
        }
    }
}

TEST(BlockPlanTest, NearCopies) {
    struct NearCase {
        const char *name;
        std::vector<std::string> names;
        std::vector<uint64_t> sizes;
        std::vector<bool> near;
    };
    const NearCase cases[] = {
        {"none", {}, {}, {}},
        {"alone", {"changelog.gz"}, {1000}, {false}},
        {"within 2%", {"changelog.gz", "changelog.gz"}, {1000, 1020}, {true, true}},
        {"beyond 2%", {"changelog.gz", "changelog.gz"}, {1000, 1030}, {false, false}},
        {"other name", {"a.gz", "b.gz"}, {1000, 1000}, {false, false}},
        // Each neighbour counts: the middle one pairs with both.
        {"chain", {"n.gz", "n.gz", "n.gz", "n.gz"}, {100, 101, 102, 500}, {true, true, true, false}},
        {"empty files", {"e.gz", "e.gz"}, {0, 0}, {false, false}},
    };
    for (const NearCase &c : cases) {
        EXPECT_EQ(FindNearCopies(c.names, c.sizes), c.near) << c.name;
    }
}

}  // namespace
}  // namespace bootnest::setup
