// extractor.h -- puts an installer's payload on disk: the files of every
// solid block written by worker threads, one block a thread at a time, each
// file checked against its SHA-1 digest before it takes its place.
//
// The caller's thread starts an Extraction, polls its progress at its own
// rate, may cancel it, and finishes it. Files appear under their own names
// only once complete and verified; a file in the making is a hidden
// ".bootnest-N.part" in its folder, removed again on failure or cancel.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/result.h"
#include "setup/manifest.h"

namespace bootnest::setup {

// The expanded bytes of one block, from its first byte on.
class BlockStream {
public:
    virtual ~BlockStream() = default;
    // Reads up to n bytes. Returns the count, 0 at the end, or -1 with
    // *message set when the stored data cannot be read or expanded.
    virtual long Read(uint8_t *buf, size_t n, std::string *message) = 0;
};

// Opens block `index` of the manifest for one worker; called on worker
// threads, so it must not touch an interpreter.
using BlockOpener =
    std::function<Result<std::unique_ptr<BlockStream>>(const Block &block, size_t index)>;

struct Progress {
    uint64_t bytesDone = 0;
    uint64_t bytesTotal = 0;
    uint64_t filesDone = 0;
    uint64_t filesTotal = 0;
    std::string current;  // the file a worker began last
};

enum class Outcome { Done, Cancelled, Damaged, Failed };

class Extraction {
public:
    // target is the installation folder (UTF-8); threads 0 means one per
    // processor. Nothing happens before Start.
    Extraction(Manifest manifest, std::string target, BlockOpener opener, unsigned threads);
    ~Extraction();
    Extraction(const Extraction &) = delete;
    Extraction &operator=(const Extraction &) = delete;

    // Gives each block's cost of expanding (by default its size), so that
    // the dearest go first and the last to start are cheap.
    void SetBlockCosts(std::vector<uint64_t> costs);

    // Creates the folders (missing parents included), then starts the
    // workers. Returns false with the outcome already set when a folder
    // cannot be made.
    bool Start();
    // Waits up to timeout for the workers; true once all have ended.
    bool Wait(std::chrono::milliseconds timeout);
    Progress Snapshot();
    // Asks the workers to stop; each removes the file it was writing.
    void Cancel();
    // Waits for the workers, then (when all went well) makes the links and
    // gives the folders their modes. Copies are written by the workers with
    // the file they repeat. Returns the outcome; *message says what
    // went wrong first.
    Outcome Finish(std::string *message);

private:
    void Worker();
    void ExtractBlock(size_t index);
    // Records the first failure and stops every worker.
    void Fail(Outcome outcome, std::string message);
    bool Stopping() const { return stop_.load(std::memory_order_relaxed); }

    Manifest manifest_;
    std::string target_;
    BlockOpener opener_;
    unsigned threadCount_;
    std::vector<std::vector<size_t>> blockFiles_;  // file indices of each block, by offset
    std::vector<std::vector<size_t>> copiesOf_;    // copy indices of each file
    std::vector<size_t> order_;                    // blocks, largest first
    std::atomic<size_t> nextBlock_{0};
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> bytesDone_{0};
    std::atomic<uint64_t> filesDone_{0};
    uint64_t bytesTotal_ = 0;

    std::mutex mutex_;  // guards what follows
    std::condition_variable ended_;
    unsigned running_ = 0;
    std::string current_;
    Outcome outcome_ = Outcome::Done;
    std::string message_;
    std::vector<std::thread> threads_;
    bool finished_ = false;
};

}  // namespace bootnest::setup
