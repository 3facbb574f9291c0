// entry_block.cpp -- payload blocks read from the archive file by workers.
#include "setup/entry_block.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace bootnest::setup {

namespace {

// The archive file as a stream source, through a handle of its own.
class FileSource final : public StreamSource {
public:
    bool Open(const std::string &path) {
        in_.open(std::filesystem::u8path(path), std::ios::binary);
        return static_cast<bool>(in_);
    }
    long Read(void *buf, size_t n) override {
        in_.read(static_cast<char *>(buf), static_cast<std::streamsize>(n));
        std::streamsize got = in_.gcount();
        if (in_.bad()) return -1;
        in_.clear();
        return static_cast<long>(got);
    }
    int64_t Seek(int64_t pos) override {
        in_.clear();
        in_.seekg(pos);
        return in_ ? pos : -1;
    }

private:
    std::ifstream in_;
};

class EntryBlock final : public BlockStream {
public:
    EntryBlock(const archivefs::EntryLayout &layout) : reader_(source_, layout, nullptr) {}
    FileSource &source() { return source_; }
    archivefs::EntryReader &reader() { return reader_; }

    long Read(uint8_t *buf, size_t n, std::string *message) override {
        int count = n > INT_MAX ? INT_MAX : static_cast<int>(n);
        int error = 0;
        int got = reader_.Read(buf, count, /*decrypt=*/false, &error);
        if (got < 0) {
            *message = error == archivefs::kEarlyEnd ? "compressed data ends early"
                                                     : "stored data cannot be expanded";
        }
        return got;
    }

private:
    FileSource source_;  // before reader_, which keeps a reference to it
    archivefs::EntryReader reader_;
};

}  // namespace

Result<std::unique_ptr<BlockStream>> OpenEntryBlock(const std::string &archive,
                                                    const archivefs::EntryLayout &layout) {
    auto block = std::make_unique<EntryBlock>(layout);
    errno = 0;
    if (!block->source().Open(archive)) {
        int error = errno;
        return MakeError("cannot open \"" + archive + "\": " +
                         (error ? std::strerror(error) : "no such file"));
    }
    Status opened = block->reader().Open();
    if (!opened) return opened.error();
    return std::unique_ptr<BlockStream>(std::move(block));
}

}  // namespace bootnest::setup
