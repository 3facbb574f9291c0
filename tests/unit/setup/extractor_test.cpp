// extractor_test.cpp -- payload extraction into a scratch folder: files byte
// for byte with their modes, and every way it can stop leaving no part file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "archivefs/entry_reader.h"
#include "commands/digest_text.h"
#include "commands/sha1.h"
#include "common/byte_source.h"
#include "platform/platform.h"
#include "setup/block_encoder.h"
#include "setup/extractor.h"

namespace bootnest::setup {
namespace {

namespace fs = std::filesystem;

// The SHA-1 is rendered in the text form used for manifest digests, so files added here carry
// digests the extraction can check against.
std::string DigestOf(const std::string &bytes) {
    commands::Sha1Digest digest = commands::Sha1(bytes.data(), bytes.size());
    return commands::DigestText(digest.data(), digest.size(), 4);
}

// A block held in memory, handed out in small reads; optionally cut short.
class MemoryBlock final : public BlockStream {
public:
    // The block keeps its own string, and step_ caps how much one read returns, to exercise reads
    // that stop mid-file.
    MemoryBlock(std::string bytes, size_t step) : bytes_(std::move(bytes)), step_(step) {}
    // Each read returns the least of n, step_ and what remains, and returns 0 once the bytes run
    // out. A block shorter than its manifest size therefore just stops, and the message is never
    // set.
    long Read(uint8_t *buf, size_t n, std::string *) override {
        size_t take = std::min({n, step_, bytes_.size() - pos_});
        memcpy(buf, bytes_.data() + pos_, take);
        pos_ += take;
        return static_cast<long>(take);
    }

private:
    std::string bytes_;
    size_t step_;
    size_t pos_ = 0;
};

// An LZMA block read back through the entry reader, as the runtime does.
class LzmaBlock final : public BlockStream {
public:
    // The bytes are LZMA-encoded into stored_, and an EntryReader is put over a MemorySource of
    // them with both sizes, so each Read decompresses. EXPECT_TRUE reports a failed Open without
    // stopping the constructor.
    explicit LzmaBlock(const std::string &bytes) {
        std::vector<uint8_t> data(bytes.begin(), bytes.end());
        stored_ = EncodeBlock(data, BlockMethod::Lzma, 1).value();
        source_ = std::make_unique<MemorySource>(stored_);
        archivefs::EntryLayout layout;
        layout.method = archivefs::Method::Lzma;
        layout.uncompressedSize = static_cast<uint32_t>(bytes.size());
        layout.storedSize = static_cast<uint32_t>(stored_.size());
        reader_ = std::make_unique<archivefs::EntryReader>(*source_, layout, nullptr);
        EXPECT_TRUE(reader_->Open());
    }
    long Read(uint8_t *buf, size_t n, std::string *message) override {
        archivefs::ReadError error = archivefs::ReadError::None;
        // A negative count is passed back unchanged, with a message added so the extraction has
        // text to report.
        int got = reader_->Read(buf, static_cast<int>(n), false, &error);
        if (got < 0) *message = "bad data";
        return got;
    }

private:
    std::vector<uint8_t> stored_;
    std::unique_ptr<MemorySource> source_;
    // The reader is given *source_, so it is declared after it and destroyed before it.
    std::unique_ptr<archivefs::EntryReader> reader_;
};

class ExtractorTest : public ::testing::Test {
protected:
    // The folder name joins the run's random seed and the test name, so runs do not share a tree.
    // Removing it first and recreating it starts each call empty.
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("bootnest-extract-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                 "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        // A test may start over within itself.
        manifest_ = Manifest();
        blocks_[0].clear();
        blocks_[1].clear();
        contents_.clear();
        // Two blocks of several files, one of them empty, one large.
        std::mt19937 random(7);
        // The seeded generator fills 1 MiB with the values 0 to 6, the same on every run.
        std::string big(1 << 20, '\0');
        for (char &c : big) c = static_cast<char>(random() % 7);
        AddFile(0, "bin/tool", "#!/bin/sh\necho hi\n", 0755);
        AddFile(0, "empty", "", 0600);
        AddFile(0, "d\xc3\xa9j\xc3\xa0 vu/notes.txt", "caf\xc3\xa9\n", 0644);
        AddFile(1, "data/big.bin", big, 0644);
        AddFile(1, "data/tail", "tail", 0444);
        manifest_.blocks = {{"0", blocks_[0].size()}, {"1", blocks_[1].size()}};
        manifest_.dirs = {{0755, "share/empty"}};
        manifest_.links = {{"tool", "bin/alias"}};
        // The copy record takes the digest of files[4], data/tail, and names it by index 4. Its
        // mode is 0700 and its time 1234567890.
        manifest_.copies = {{0700, manifest_.files[4].sha1, 4, "copies/tail again", 1234567890}};
        // Every file its own time (a read-only one among them), one none.
        for (size_t i = 0; i < manifest_.files.size(); ++i) manifest_.files[i].mtime = 1500000000 + 1000 * i;
        manifest_.files[2].mtime = kNoTime;
    }
    void TearDown() override {
        std::error_code ec;
        // Owner rights are added back before removal, and errors go to ec, so teardown does not
        // throw on a tree a test has locked.
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_, ec);
    }

    void AddFile(uint32_t block, const std::string &path, const std::string &bytes, uint32_t mode) {
        // Each file starts at the block's current length, so files follow one another in a block
        // in the order added.
        manifest_.files.push_back({block, blocks_[block].size(), bytes.size(), mode, DigestOf(bytes), path});
        blocks_[block] += bytes;
        contents_.push_back(bytes);
    }

    // Finish is called even when Start fails, so the outcome and message come from one place. Wait
    // is polled every 10 ms until it reports the work ended.
    Outcome Run(BlockOpener opener, std::string *message, unsigned threads = 2,
                const std::function<void(Extraction &)> &during = nullptr) {
        Extraction extraction(manifest_, root_.u8string(), std::move(opener), threads);
        if (extraction.Start()) {
            if (during) during(extraction);
            while (!extraction.Wait(std::chrono::milliseconds(10))) {
            }
        }
        return extraction.Finish(message);
    }

    BlockOpener Memory(size_t step = 1000) {
        // Each call builds a MemoryBlock from blocks_[index] as it stands then, so a test's
        // changes to blocks_ before Run are what gets read.
        return [this, step](const Block &, size_t index) -> Result<std::unique_ptr<BlockStream>> {
            return std::unique_ptr<BlockStream>(new MemoryBlock(blocks_[index], step));
        };
    }

    // Files in the tree, part files included, without folders.
    std::vector<std::string> FilesLeft() {
        std::vector<std::string> left;
        for (auto &item : fs::recursive_directory_iterator(root_)) {
            // Entries are kept unless they are directories. directory_entry::is_directory follows
            // symlinks, and bin/alias points at a file, so it is counted.
            if (!item.is_directory()) left.push_back(fs::relative(item.path(), root_).u8string());
        }
        std::sort(left.begin(), left.end());
        return left;
    }

    std::string ReadFile(const std::string &path) {
        // u8path keeps UTF-8 names intact. A missing file yields an empty string.
        std::ifstream in(fs::u8path(root_.u8string() + "/" + path), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path root_;
    Manifest manifest_;
    std::string blocks_[2];
    std::vector<std::string> contents_;
};

TEST_F(ExtractorTest, EveryFileWithItsMode) {
    // The fixture's own SetUp and TearDown run once around the whole test, so each pass calls them
    // itself.
    for (bool lzma : {false, true}) {
        SetUp();
        std::string message;
        BlockOpener opener = Memory();
        if (lzma) {
            opener = [this](const Block &, size_t index) -> Result<std::unique_ptr<BlockStream>> {
                return std::unique_ptr<BlockStream>(new LzmaBlock(blocks_[index]));
            };
        }
        ASSERT_EQ(Run(opener, &message), Outcome::Done) << message;
        for (size_t i = 0; i < manifest_.files.size(); ++i) {
            const FileRecord &file = manifest_.files[i];
            EXPECT_EQ(ReadFile(file.path), contents_[i]) << file.path;
            auto perms = fs::status(fs::u8path(root_.u8string() + "/" + file.path)).permissions();
            // The permissions must equal the recorded mode exactly, read-only 0444 included.
            EXPECT_EQ(static_cast<uint32_t>(perms), file.mode) << file.path;
        }
        EXPECT_TRUE(fs::is_directory(root_ / "share/empty"));
        EXPECT_EQ(fs::read_symlink(root_ / "bin/alias"), "tool");
        EXPECT_EQ(ReadFile("copies/tail again"), "tail");
        EXPECT_EQ(fs::status(root_ / "copies/tail again").permissions(), static_cast<fs::perms>(0700));
        int64_t mtime = 0;
        for (const FileRecord &file : manifest_.files) {
            ASSERT_TRUE(platform::FileModifiedTime(root_.u8string() + "/" + file.path, &mtime));
            if (file.mtime == kNoTime) {
                // A file without a recorded time keeps the time it was written, which is after
                // 1600000000.
                EXPECT_GT(mtime, 1600000000) << file.path;  // written now
            } else {
                EXPECT_EQ(mtime, file.mtime) << file.path;
            }
        }
        ASSERT_TRUE(platform::FileModifiedTime(root_.u8string() + "/copies/tail again", &mtime));
        EXPECT_EQ(mtime, 1234567890);
        // The seven are the five files, the link and the copy; share/empty is a folder and not
        // counted.
        EXPECT_EQ(FilesLeft().size(), 7u);
        TearDown();
    }
}

TEST_F(ExtractorTest, DamagedFileNeverTakesItsPlace) {
    // data/big.bin starts block 1 at offset 0, so flipping one bit at byte 5 damages it.
    blocks_[1][5] ^= 1;  // inside data/big.bin
    std::string message;
    EXPECT_EQ(Run(Memory(), &message, 1), Outcome::Damaged);
    EXPECT_EQ(message, "damaged payload: \"data/big.bin\" does not match its SHA-1 digest");
    for (const std::string &left : FilesLeft()) {
        EXPECT_EQ(left.find(".part"), std::string::npos) << left;
        EXPECT_NE(left, "data/big.bin");
    }
}

// A copy is written with its original and checked against its own digest:
// one that disagrees is damage, and neither part file stays behind.
TEST_F(ExtractorTest, CopyWithAnotherDigestIsDamage) {
    // The copy's bytes come from data/tail, yet they are checked against this different digest.
    manifest_.copies[0].sha1 = DigestOf("not the tail");
    std::string message;
    EXPECT_EQ(Run(Memory(), &message, 1), Outcome::Damaged);
    EXPECT_EQ(message, "damaged payload: \"copies/tail again\" does not match its SHA-1 digest");
    for (const std::string &left : FilesLeft()) {
        EXPECT_EQ(left.find(".part"), std::string::npos) << left;
        EXPECT_NE(left, "copies/tail again");
    }
}

// A file larger than its block runs on into the next ones; a file after it
// in the last block is read from that block's own start.
TEST_F(ExtractorTest, FileSpanningBlocks) {
    // Block 0 is "head" plus 200000 span bytes, block 1 holds 300000, and block 2 holds the last
    // 200001 followed by "after". So span.bin starts at offset 4 of block 0, and "after" sits at
    // offset 200001 of block 2.
    std::mt19937 random(9);
    std::string span(700001, '\0');
    for (char &c : span) c = static_cast<char>(random());
    std::vector<std::string> parts = {"head" + span.substr(0, 200000), span.substr(200000, 300000),
                                      span.substr(500000) + "after"};
    manifest_ = Manifest();
    for (size_t i = 0; i < parts.size(); ++i) manifest_.blocks.push_back({std::to_string(i), parts[i].size()});
    manifest_.files = {{0, 0, 4, 0644, DigestOf("head"), "head"},
                       {0, 4, span.size(), 0644, DigestOf(span), "big/span.bin"},
                       {2, 200001, 5, 0600, DigestOf("after"), "after"}};
    // The parser has to accept this spanning layout, so the test only checks extraction of
    // manifests it allows.
    ASSERT_TRUE(ParseManifest(FormatManifest(manifest_))) << FormatManifest(manifest_);
    BlockOpener opener = [&parts](const Block &, size_t index) -> Result<std::unique_ptr<BlockStream>> {
        return std::unique_ptr<BlockStream>(new MemoryBlock(parts[index], 70000));
    };
    std::string message;
    ASSERT_EQ(Run(opener, &message, 1), Outcome::Done) << message;
    EXPECT_EQ(ReadFile("big/span.bin"), span);
    EXPECT_EQ(ReadFile("head"), "head");
    EXPECT_EQ(ReadFile("after"), "after");
    // The middle block cut short: found in the middle of the file.
    SetUp();
    // Block 1 now holds 1000 bytes while the manifest still says 300000.
    parts[1].resize(1000);
    manifest_.blocks = {{"0", parts[0].size()}, {"1", 300000}, {"2", parts[2].size()}};
    manifest_.files = {{0, 0, 4, 0644, DigestOf("head"), "head"},
                       {0, 4, span.size(), 0644, DigestOf(span), "big/span.bin"}};
    // The fixture's copy names file index 4, which this two-file manifest does not have.
    manifest_.copies.clear();
    EXPECT_EQ(Run(opener, &message, 1), Outcome::Damaged);
    EXPECT_EQ(message, "damaged payload: block \"1\" ends early");
    // Failed within the first chunk read: nothing in place, no part file.
    EXPECT_TRUE(FilesLeft().empty());
}

TEST_F(ExtractorTest, ShortOrUnreadableBlock) {
    // Block 1 is cut to 100 bytes, far short of the length the manifest gives.
    blocks_[1].resize(100);
    std::string message;
    EXPECT_EQ(Run(Memory(), &message), Outcome::Damaged);
    EXPECT_EQ(message, "damaged payload: block \"1\" ends early");
    BlockOpener refuse = [](const Block &, size_t) -> Result<std::unique_ptr<BlockStream>> {
        // An opener that fails has its message wrapped with the block's name.
        return MakeError("no such entry");
    };
    EXPECT_EQ(Run(refuse, &message), Outcome::Damaged);
    EXPECT_EQ(message, "damaged payload: block \"1\": no such entry");
}

TEST_F(ExtractorTest, CancelLeavesNoPartFile) {
    // Slow reads, so that the cancel comes while files are open.
    std::string message;
    // Reads of 64 bytes make the work last long enough for a cancel after 20 ms to land while it
    // is still running.
    Outcome outcome = Run(Memory(64), &message, 2, [](Extraction &extraction) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        extraction.Cancel();
    });
    EXPECT_EQ(outcome, Outcome::Cancelled);
    EXPECT_EQ(message, "cancelled");
    for (const std::string &left : FilesLeft()) EXPECT_EQ(left.find(".part"), std::string::npos) << left;
    // The link does not exist after a cancel.
    EXPECT_FALSE(fs::exists(root_ / "bin/alias"));
}

TEST_F(ExtractorTest, FolderInTheWay) {
    // A file where a folder must go: the folders fail before any worker runs.
    std::ofstream(root_ / "data") << "x";
    std::string message;
    EXPECT_EQ(Run(Memory(), &message), Outcome::Failed);
    EXPECT_NE(message.find("cannot create folder"), std::string::npos) << message;
}

TEST_F(ExtractorTest, UnwritableFolder) {
    // Root ignores permission bits, so the refusal below would not happen.
    if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    fs::create_directories(root_ / "data");
    // The folder can be listed and entered but not written, so creating a file inside it fails.
    // The message quotes the full path.
    fs::permissions(root_ / "data", fs::perms::owner_read | fs::perms::owner_exec);
    std::string message;
    EXPECT_EQ(Run(Memory(), &message), Outcome::Failed);
    EXPECT_NE(message.find("cannot create \"" + root_.u8string() + "/data/"), std::string::npos) << message;
}

// The snapshot is polled throughout the run, and bytesDone must never pass bytesTotal.
TEST_F(ExtractorTest, ProgressCountsEveryByte) {
    std::string message;
    Extraction extraction(manifest_, root_.u8string(), Memory(), 2);
    ASSERT_TRUE(extraction.Start());
    while (!extraction.Wait(std::chrono::milliseconds(5))) {
        Progress progress = extraction.Snapshot();
        EXPECT_LE(progress.bytesDone, progress.bytesTotal);
    }
    ASSERT_EQ(extraction.Finish(&message), Outcome::Done);
    Progress progress = extraction.Snapshot();
    EXPECT_EQ(progress.bytesDone, manifest_.TotalBytes());
    // The count is the files plus the copies: 5 + 1 = 6.
    EXPECT_EQ(progress.filesDone, manifest_.files.size() + manifest_.copies.size());
}

}  // namespace
}  // namespace bootnest::setup
