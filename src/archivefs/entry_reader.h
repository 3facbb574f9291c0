// entry_reader.h -- reading one archive entry: stored, deflated or LZMA data,
// optionally behind a keystream cipher, with seeks in both directions.
//
// This is the logic of an entry channel without the channel: the glue binds
// it to the archive's Tcl channel, tests and the fuzz target to memory.
// Counts and error codes follow Tcl's channel driver conventions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "archivefs/method.h"
#include "common/byte_source.h"
#include "common/result.h"

namespace bootnest::archivefs {

struct EntryLayout {
    Method method = Method::Stored;
    int64_t dataOffset = 0;          // absolute position of the first stored byte
    uint32_t uncompressedSize = 0;   // bytes the entry delivers
    uint32_t storedSize = 0;         // bytes it occupies in the archive
    size_t inputBufferSize = 16384;  // block size for reading compressed data
};

// A keystream that is XORed over the stored bytes in file order.
class Keystream {
public:
    virtual ~Keystream() = default;
    // Starts the keystream over from its first byte.
    virtual void Restart() = 0;
    // XORs n bytes with the next n bytes of the keystream.
    virtual void Apply(uint8_t *buf, size_t n) = 0;
    // Advances the keystream by n bytes.
    virtual void Skip(uint64_t n) = 0;
};

// Error code of a compressed stream that ended before the entry's size.
constexpr int kEarlyEnd = 1;

class EntryReader {
public:
    // source is the archive file, owned by the caller and used by this reader
    // alone; keystream is null for an entry that is not to be decrypted.
    EntryReader(StreamSource &source, const EntryLayout &layout,
                std::unique_ptr<Keystream> keystream);
    ~EntryReader();
    EntryReader(const EntryReader &) = delete;
    EntryReader &operator=(const EntryReader &) = delete;

    // Seeks the source to the entry's data and starts the expander.
    Status Open();

    // Delivers up to count expanded bytes. Returns the count, 0 at the end of
    // the entry, or -1 with *errorCode set (a zlib status, EBADF for corrupt
    // LZMA data, kEarlyEnd, EIO for an archive shorter than its records say).
    // decrypt says whether a password is stored at the time of the read.
    int Read(uint8_t *buf, int count, bool decrypt, int *errorCode);

    // Moves to offset from the start (mode 0), the current position (1) or
    // the end (2). Returns the new position or -1 with *errorCode set.
    int64_t Seek(int64_t offset, int mode, bool decrypt, int *errorCode);

    int64_t position() const { return position_; }
    bool keyed() const { return keystream_ != nullptr; }

private:
    class Decoder;
    class InflateDecoder;
    class LzmaDecoder;

    int ReadStored(uint8_t *buf, int count, bool decrypt, int *errorCode);
    int ReadCompressed(uint8_t *buf, int count, bool decrypt, int *errorCode);
    // Runs the keystream over n stored bytes: XORed when decrypt is set, else
    // only advanced.
    void Decrypt(uint8_t *buf, size_t n, bool decrypt);
    // Refills the input buffer from the archive; returns bytes read or -1.
    long Refill(bool decrypt);
    Status Restart();

    StreamSource &source_;
    EntryLayout layout_;
    std::unique_ptr<Keystream> keystream_;
    std::unique_ptr<Decoder> decoder_;
    std::unique_ptr<uint8_t[]> inputBuffer_;
    int64_t dataStart_ = 0;
    int64_t remaining_ = 0;
    int64_t compressedRemaining_ = 0;
    int64_t position_ = 0;
};

}  // namespace bootnest::archivefs
