// byte_source.h -- the two ways a pure core reads an archive file.
//
// Cores do no I/O of their own: the glue binds these to a Tcl channel, tests
// and fuzz targets bind them to memory (MemorySource).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace bootnest {

// Random access for directory walks: the file's size is known up front.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    // Size of the whole file in bytes, or -1 when it cannot be told.
    virtual int64_t Size() = 0;
    // Reads up to n bytes at pos. Returns the count read (short only at the
    // end of the file) or -1 on an I/O error.
    virtual long ReadAt(int64_t pos, void *buf, size_t n) = 0;
};

// Sequential access with seeks, as a channel offers it: what entry readers use.
class StreamSource {
public:
    virtual ~StreamSource() = default;
    // Reads up to n bytes at the current position. Returns the count (0 at the
    // end) or -1 on an I/O error.
    virtual long Read(void *buf, size_t n) = 0;
    // Moves to an absolute position. Returns the position reached or -1.
    virtual int64_t Seek(int64_t pos) = 0;
};

// Sequential reads over positioned ones: the position is this reader's own,
// so that several readers can share one file.
class PositionedStream : public StreamSource {
public:
    long Read(void *buf, size_t n) override {
        long got = ReadFrom(position_, buf, n);
        if (got > 0) position_ += got;
        return got;
    }
    int64_t Seek(int64_t pos) override {
        if (pos < 0) return -1;
        position_ = pos;
        return position_;
    }

private:
    // Reads up to n bytes at pos, as RandomSource::ReadAt does.
    virtual long ReadFrom(int64_t pos, void *buf, size_t n) = 0;

    int64_t position_ = 0;
};

// Both kinds of access over bytes held in memory (tests, fuzzing, the pack tool).
class MemorySource final : public RandomSource, public PositionedStream {
public:
    MemorySource(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    explicit MemorySource(const std::vector<uint8_t> &bytes)
        : MemorySource(bytes.data(), bytes.size()) {}

    int64_t Size() override { return static_cast<int64_t>(size_); }
    long ReadAt(int64_t pos, void *buf, size_t n) override {
        if (pos < 0) return -1;
        if (static_cast<uint64_t>(pos) >= size_) return 0;
        size_t avail = size_ - static_cast<size_t>(pos);
        if (n > avail) n = avail;
        if (n) std::memcpy(buf, data_ + pos, n);
        return static_cast<long>(n);
    }

private:
    long ReadFrom(int64_t pos, void *buf, size_t n) override { return ReadAt(pos, buf, n); }

    const uint8_t *data_;
    size_t size_;
};

}  // namespace bootnest
