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
    uint64_t uncompressedSize = 0;   // bytes the entry delivers
    uint64_t storedSize = 0;         // bytes it occupies in the archive
    size_t inputBufferSize = 16384;  // block size for reading compressed data
    bool encrypted = false;          // the archive marks the entry as encrypted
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

// Why a read or seek failed.
enum class ReadError {
    None = 0,
    CorruptDeflate,  // the deflate data is damaged
    CorruptLzma,     // the LZMA data is damaged
    EndsEarly,       // the data ends before the entry's size is reached
    WrongPassword,   // an encrypted entry's data does not expand
    Io,              // the archive file could not be read
    BadSeek,         // a seek target outside the entry
};

// The message a script sees for a failure ("corrupt deflate data", ...);
// null for None and BadSeek, which carry no message of their own.
const char *ReadErrorMessage(ReadError error);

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
    // the entry, or -1 with *error set. When the data turns bad part way,
    // the bytes that did expand are delivered first (a short count) and the
    // next read fails. decrypt says whether a password is stored at the time
    // of the read.
    int Read(uint8_t *buf, int count, bool decrypt, ReadError *error);

    // Moves to offset from the start (mode 0), the current position (1) or
    // the end (2). Returns the new position or -1 with *error set.
    int64_t Seek(int64_t offset, int mode, bool decrypt, ReadError *error);

    int64_t position() const { return position_; }
    bool keyed() const { return keystream_ != nullptr; }

private:
    class Decoder;
    class InflateDecoder;
    class LzmaDecoder;

    int ReadStored(uint8_t *buf, int count, bool decrypt, ReadError *error);
    // Expands into buf until count bytes or a failure; returns what it
    // produced, with *error set when it stopped on a failure.
    size_t ReadCompressed(uint8_t *buf, size_t count, bool decrypt, ReadError *error);
    // The failure to report for a decoder's failure code.
    ReadError DecodeFailure(int code) const;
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
    ReadError pending_ = ReadError::None;  // reported by the next read
};

}  // namespace bootnest::archivefs
