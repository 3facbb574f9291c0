// extractor.cpp -- the worker threads that expand payload blocks to disk.
#include "setup/extractor.h"

#include <algorithm>

#include "commands/digest_text.h"
#include "commands/sha1.h"
#include "platform/platform.h"

namespace bootnest::setup {

namespace {

constexpr size_t kChunkSize = 1 << 18;

std::string Hex(const commands::Sha1Digest &digest) {
    return commands::DigestText(digest.data(), digest.size(), 4);
}

// One file in the making: a hidden part file next to its final place. A
// part file that repeats another one's bytes (a copy) does not digest them
// again: it is checked with the digest its original computed.
class PartFile {
public:
    PartFile(const std::string &finalPath, const std::string &partPath, bool digests = true)
        : finalPath_(finalPath), partPath_(partPath), digests_(digests) {}
    ~PartFile() { Discard(); }

    Status Open() {
        Result<std::unique_ptr<platform::OutputFile>> created = platform::CreateOutputFile(partPath_);
        if (!created) return Failure("cannot create", created.message());
        out_ = std::move(*created);
        open_ = true;
        return Status::Ok();
    }
    Status Write(const uint8_t *data, size_t n) {
        if (digests_) sha1_.Update(data, n);
        if (Status s = out_->Write(data, n); !s) return Failure("cannot write", s.message());
        return Status::Ok();
    }
    // The digest of what was written (once; a part file that digests).
    const std::string &Digest() {
        if (digest_.empty()) digest_ = Hex(sha1_.Finish());
        return digest_;
    }
    // Closes the part file; the digest of its bytes (its own, or written's
    // when it does not digest) decides whether it takes its place, with its
    // modification time (unless kNoTime) and mode. *damaged tells a digest
    // mismatch from a failure to write.
    Status Commit(const std::string &sha1, uint32_t mode, int64_t mtime, const std::string &shownPath,
                  bool *damaged, const std::string *written = nullptr) {
        if (Status s = out_->Close(); !s) return Failure("cannot write", s.message());
        if ((written ? *written : Digest()) != sha1) {
            *damaged = true;
            return MakeError("damaged payload: \"" + shownPath + "\" does not match its SHA-1 digest");
        }
        // The time before the mode: a file without write permission may
        // refuse it on some systems.
        if (mtime != kNoTime) {
            Status stamped = platform::SetFileModifiedTime(partPath_, mtime);
            if (!stamped) return MakeError("cannot set the time of \"" + finalPath_ + "\": " + stamped.message());
        }
        Status placed = platform::SetFileMode(partPath_, mode);
        if (placed) placed = platform::MoveFileOver(partPath_, finalPath_);
        if (!placed) return MakeError("cannot put \"" + finalPath_ + "\" in place: " + placed.message());
        open_ = false;
        return Status::Ok();
    }
    // Removes the part file unless it was committed.
    void Discard() {
        if (!open_) return;
        out_->Close();
        platform::RemoveFile(partPath_);
        open_ = false;
    }

private:
    Error Failure(const char *what, const std::string &cause) {
        return MakeError(std::string(what) + " \"" + finalPath_ + "\": " + cause);
    }

    std::string finalPath_;
    std::string partPath_;
    bool digests_;
    std::unique_ptr<platform::OutputFile> out_;
    commands::Sha1Context sha1_;
    std::string digest_;
    bool open_ = false;
};

// The expanded bytes of a block and of the blocks after it, one after the
// other: a file that runs on past its block continues in the next. Each
// block gives exactly the size the manifest says.
class ChainedBlocks final : public BlockStream {
public:
    ChainedBlocks(const BlockOpener &opener, const std::vector<Block> &blocks, size_t first)
        : opener_(opener), blocks_(blocks), index_(first) {}

    // Opens the first block; fails as the opener does.
    Status Open() { return OpenCurrent(); }

    long Read(uint8_t *buf, size_t n, std::string *message) override {
        while (left_ == 0) {
            if (index_ + 1 >= blocks_.size()) return 0;
            ++index_;
            Status opened = OpenCurrent();
            if (!opened) {
                *message = opened.message();
                return -1;
            }
        }
        size_t want = static_cast<size_t>(std::min<uint64_t>(n, left_));
        long got = stream_->Read(buf, want, message);
        if (got < 0) {
            *message = "block \"" + blocks_[index_].name + "\": " + *message;
            return -1;
        }
        if (got == 0) {
            *message = "block \"" + blocks_[index_].name + "\" ends early";
            return -1;
        }
        left_ -= static_cast<uint64_t>(got);
        return got;
    }

private:
    Status OpenCurrent() {
        Result<std::unique_ptr<BlockStream>> opened = opener_(blocks_[index_], index_);
        if (!opened) return MakeError("block \"" + blocks_[index_].name + "\": " + opened.message());
        stream_ = std::move(*opened);
        left_ = blocks_[index_].size;
        return Status::Ok();
    }

    const BlockOpener &opener_;
    const std::vector<Block> &blocks_;
    size_t index_;
    std::unique_ptr<BlockStream> stream_;
    uint64_t left_ = 0;
};

std::string Join(const std::string &root, const std::string &relative) {
    if (root.empty()) return relative;
    return root.back() == '/' ? root + relative : root + "/" + relative;
}

std::string FolderOf(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

Extraction::Extraction(Manifest manifest, std::string target, BlockOpener opener,
                       unsigned threads)
    : manifest_(std::move(manifest)), target_(std::move(target)), opener_(std::move(opener)) {
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    blockFiles_.resize(manifest_.blocks.size());
    for (size_t i = 0; i < manifest_.files.size(); ++i) {
        blockFiles_[manifest_.files[i].block].push_back(i);
    }
    copiesOf_.resize(manifest_.files.size());
    // A copy names its original by index; ParseManifest refuses one that
    // names no file, and such a copy is never written.
    for (size_t c = 0; c < manifest_.copies.size(); ++c) {
        if (manifest_.copies[c].from < copiesOf_.size()) copiesOf_[manifest_.copies[c].from].push_back(c);
    }
    // Blocks that hold no wanted file are not opened at all; the largest go
    // first so that the last one to start is a small one.
    for (size_t b = 0; b < blockFiles_.size(); ++b) {
        if (!blockFiles_[b].empty()) order_.push_back(b);
    }
    std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) {
        return manifest_.blocks[a].size > manifest_.blocks[b].size;
    });
    threadCount_ = std::min<unsigned>(threads, static_cast<unsigned>(std::max<size_t>(1, order_.size())));
    bytesTotal_ = manifest_.TotalBytes();
}

Extraction::~Extraction() {
    Cancel();
    for (std::thread &thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

void Extraction::SetBlockCosts(std::vector<uint64_t> costs) {
    if (costs.size() != manifest_.blocks.size()) return;
    std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) { return costs[a] > costs[b]; });
}

bool Extraction::Start() {
    std::vector<std::string> folders;
    for (const DirRecord &dir : manifest_.dirs) folders.push_back(dir.path);
    for (const FileRecord &file : manifest_.files) folders.push_back(FolderOf(file.path));
    for (const LinkRecord &link : manifest_.links) folders.push_back(FolderOf(link.path));
    for (const CopyRecord &copy : manifest_.copies) folders.push_back(FolderOf(copy.path));
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const std::string &folder : folders) {
        std::string path = Join(target_, folder);
        Status made = platform::CreateFolders(path);
        if (!made) {
            Fail(Outcome::Failed, "cannot create folder \"" + path + "\": " + made.message());
            finished_ = true;
            return false;
        }
    }
    running_ = threadCount_;
    for (unsigned i = 0; i < threadCount_; ++i) threads_.emplace_back([this] { Worker(); });
    return true;
}

bool Extraction::Wait(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return ended_.wait_for(lock, timeout, [this] { return running_ == 0; });
}

Progress Extraction::Snapshot() {
    Progress progress;
    progress.bytesDone = bytesDone_.load();
    progress.bytesTotal = bytesTotal_;
    progress.filesDone = filesDone_.load();
    progress.filesTotal = manifest_.files.size() + manifest_.copies.size();
    std::lock_guard<std::mutex> lock(mutex_);
    progress.current = current_;
    return progress;
}

void Extraction::Cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stop_.load() && !finished_) {
        outcome_ = Outcome::Cancelled;
        message_ = "cancelled";
    }
    stop_.store(true);
}

void Extraction::Fail(Outcome outcome, std::string message) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stop_.load()) {
        outcome_ = outcome;
        message_ = std::move(message);
    }
    stop_.store(true);
}

Outcome Extraction::Finish(std::string *message) {
    for (std::thread &thread : threads_) {
        if (thread.joinable()) thread.join();
    }
    if (!finished_ && !stop_.load()) {
        finished_ = true;
        for (const LinkRecord &link : manifest_.links) {
            if (Stopping()) break;
            std::string path = Join(target_, link.path);
            Status linked = platform::MakeSymbolicLink(link.target, path);
            if (!linked) {
                Fail(Outcome::Failed, "cannot create link \"" + path + "\": " + linked.message());
                break;
            }
        }
        // Folder modes last: a folder without write permission would have
        // refused its own files.
        for (const DirRecord &dir : manifest_.dirs) {
            if (Stopping()) break;
            platform::SetFileMode(Join(target_, dir.path), dir.mode);
        }
    }
    finished_ = true;
    std::lock_guard<std::mutex> lock(mutex_);
    *message = message_;
    return outcome_;
}

void Extraction::Worker() {
    while (!Stopping()) {
        size_t slot = nextBlock_.fetch_add(1);
        if (slot >= order_.size()) break;
        ExtractBlock(order_[slot]);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (--running_ == 0) ended_.notify_all();
}

// Streams one block, cutting its bytes into the files that lie in it. The
// block is read only as far as its last wanted file, which may run on into
// the blocks after it.
void Extraction::ExtractBlock(size_t index) {
    const std::vector<size_t> &files = blockFiles_[index];
    ChainedBlocks stream(opener_, manifest_.blocks, index);
    Status opened = stream.Open();
    if (!opened) {
        Fail(Outcome::Damaged, "damaged payload: " + opened.message());
        return;
    }
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kChunkSize]);
    std::unique_ptr<PartFile> part;
    std::vector<std::unique_ptr<PartFile>> copyParts;  // the copies of the file in part
    size_t next = 0;     // the next file of this block to begin or finish
    uint64_t pos = 0;    // block offset of buffer[0]
    uint64_t filled = 0; // bytes in the buffer

    // Begins, feeds and finishes files while the buffer holds their bytes.
    auto consume = [&]() -> bool {
        while (next < files.size()) {
            const FileRecord &file = manifest_.files[files[next]];
            uint64_t end = file.offset + file.size;
            if (!part) {
                if (file.offset > pos + filled) return true;  // starts later
                if (file.offset == pos + filled && file.size > 0) return true;
                std::string path = Join(target_, file.path);
                part = std::make_unique<PartFile>(
                    path, Join(FolderOf(path).empty() ? target_ : FolderOf(path),
                               ".bootnest-" + std::to_string(files[next]) + ".part"));
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    current_ = file.path;
                }
                Status opened = part->Open();
                if (!opened) {
                    Fail(Outcome::Failed, opened.message());
                    return false;
                }
                // Copies are written from the same bytes, while they are at hand.
                for (size_t c : copiesOf_[files[next]]) {
                    std::string copyPath = Join(target_, manifest_.copies[c].path);
                    copyParts.push_back(std::make_unique<PartFile>(
                        copyPath,
                        Join(FolderOf(copyPath).empty() ? target_ : FolderOf(copyPath),
                             ".bootnest-c" + std::to_string(c) + ".part"),
                        /*digests=*/false));
                    Status copyOpened = copyParts.back()->Open();
                    if (!copyOpened) {
                        Fail(Outcome::Failed, copyOpened.message());
                        return false;
                    }
                }
            }
            // The part of the buffer that belongs to this file.
            uint64_t from = std::max(file.offset, pos);
            uint64_t to = std::min(end, pos + filled);
            if (to > from) {
                const uint8_t *bytes = buffer.get() + (from - pos);
                Status written = part->Write(bytes, static_cast<size_t>(to - from));
                for (size_t k = 0; written && k < copyParts.size(); ++k) {
                    written = copyParts[k]->Write(bytes, static_cast<size_t>(to - from));
                }
                if (!written) {
                    Fail(Outcome::Failed, written.message());
                    return false;
                }
                bytesDone_.fetch_add((to - from) * (1 + copyParts.size()), std::memory_order_relaxed);
            }
            if (end > pos + filled) return true;  // continues in the next chunk
            bool damaged = false;
            Status committed = part->Commit(file.sha1, file.mode, file.mtime, file.path, &damaged);
            if (!committed) {
                Fail(damaged ? Outcome::Damaged : Outcome::Failed, committed.message());
                return false;
            }
            const std::vector<size_t> &copies = copiesOf_[files[next]];
            for (size_t k = 0; k < copyParts.size(); ++k) {
                const CopyRecord &copy = manifest_.copies[copies[k]];
                committed = copyParts[k]->Commit(copy.sha1, copy.mode, copy.mtime, copy.path, &damaged,
                                                   &part->Digest());
                if (!committed) {
                    Fail(damaged ? Outcome::Damaged : Outcome::Failed, committed.message());
                    return false;
                }
            }
            filesDone_.fetch_add(1 + copyParts.size(), std::memory_order_relaxed);
            copyParts.clear();
            part.reset();
            ++next;
        }
        return true;
    };

    if (!consume()) return;
    const FileRecord &last = manifest_.files[files.back()];
    const uint64_t wanted = last.offset + last.size;
    while (next < files.size() && !Stopping()) {
        pos += filled;
        filled = 0;
        uint64_t want = std::min<uint64_t>(kChunkSize, wanted - pos);
        while (filled < want) {
            std::string message;
            long got = stream.Read(buffer.get() + filled, static_cast<size_t>(want - filled), &message);
            if (got <= 0) {
                Fail(Outcome::Damaged, "damaged payload: " + (got < 0 ? message : "the last block ends early"));
                return;
            }
            filled += static_cast<uint64_t>(got);
        }
        if (!consume()) return;
    }
}

}  // namespace bootnest::setup
