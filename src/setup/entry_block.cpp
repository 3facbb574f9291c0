// entry_block.cpp -- payload blocks read from the mounted archive by workers.
#include "setup/entry_block.h"

#include <climits>

namespace bootnest::setup {

namespace {

class EntryBlock final : public BlockStream {
public:
    EntryBlock(archivefs::ArchiveFileRef file, const archivefs::EntryLayout &layout)
        : source_(std::move(file)), reader_(source_, layout, nullptr) {}
    archivefs::EntryReader &reader() { return reader_; }

    // The reader takes an int count, so a larger request is cut to INT_MAX. The reader never
    // decrypts here. A negative result comes back with message set, using the reader's own text
    // when it has one.
    long Read(uint8_t *buf, size_t n, std::string *message) override {
        int count = n > INT_MAX ? INT_MAX : static_cast<int>(n);
        archivefs::ReadError error = archivefs::ReadError::None;
        int got = reader_.Read(buf, count, /*decrypt=*/false, &error);
        if (got < 0) {
            const char *text = archivefs::ReadErrorMessage(error);
            *message = text ? text : "stored data cannot be expanded";
        }
        return got;
    }

private:
    archivefs::ArchiveStreamSource source_;  // before reader_, which keeps a reference to it
    archivefs::EntryReader reader_;
};

}  // namespace

// The entry reader is opened before the block is handed out. If Open fails, the block is destroyed
// here and the caller gets only the error.
Result<std::unique_ptr<BlockStream>> OpenEntryBlock(archivefs::ArchiveFileRef file,
                                                    const archivefs::EntryLayout &layout) {
    auto block = std::make_unique<EntryBlock>(std::move(file), layout);
    Status opened = block->reader().Open();
    if (!opened) return opened.error();
    return std::unique_ptr<BlockStream>(std::move(block));
}

}  // namespace bootnest::setup
