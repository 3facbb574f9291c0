// byte_stream.h -- the byte source and byte sink that the writer cores move
// data between. The glue binds them to operating-system handles or Tcl
// channels; tests bind them to memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace bootnest::miniarc {

class ByteWriter;

// Where an entry's bytes come from, read front to back.
class ByteReader {
public:
    virtual ~ByteReader() = default;
    // Reads up to n bytes. Returns the count, 0 at the end of the data, or -1
    // after an error, whose text ReadError() then gives.
    virtual long Read(void *buf, size_t n) = 0;
    virtual std::string ReadError() const { return "read failed"; }
    // Moves up to n bytes (n > 0) into out without passing them through the
    // caller's memory, where both ends allow it (two plain files: the system
    // copies inside itself). Gives the count moved, 0 at the end of the
    // data; nothing when this pair cannot, and the caller copies through
    // Read; an error with the reader's or the writer's message.
    virtual Result<std::optional<uint64_t>> MoveTo(ByteWriter &out, uint64_t n) {
        (void)out;
        (void)n;
        return std::optional<uint64_t>();
    }
};

// Where the archive's bytes go, at the current output position.
class ByteWriter {
public:
    virtual ~ByteWriter() = default;
    // Writes all n bytes, or fails with a message that names the output and
    // the cause. A failed write may have written part of the bytes.
    virtual Status Write(const void *buf, size_t n) = 0;
};

// A sink that can go back, as a file can: for headers completed after their
// data.
class SeekableWriter : public ByteWriter {
public:
    // The absolute position of the next byte written, or -1.
    virtual int64_t Tell() = 0;
    // Moves to an absolute position.
    virtual Status Seek(int64_t pos) = 0;
};

// A reader over bytes held in memory; with failAfter >= 0 it fails once that
// many bytes have been read, for tests of read errors.
class MemoryReader final : public ByteReader {
public:
    explicit MemoryReader(const std::vector<uint8_t> &bytes, long failAfter = -1)
        : bytes_(bytes), failAfter_(failAfter) {}
    long Read(void *buf, size_t n) override {
        if (failAfter_ >= 0 && position_ >= static_cast<size_t>(failAfter_)) return -1;
        size_t avail = bytes_.size() - position_;
        if (n > avail) n = avail;
        if (n) std::memcpy(buf, bytes_.data() + position_, n);
        position_ += n;
        return static_cast<long>(n);
    }
    std::string ReadError() const override { return "input/output error"; }

private:
    const std::vector<uint8_t> &bytes_;
    long failAfter_;
    size_t position_ = 0;
};

// A writer into a vector, which grows as bytes are written past its end;
// with limit >= 0 it refuses to grow past that many bytes, as a full disk does.
class MemoryWriter final : public SeekableWriter {
public:
    explicit MemoryWriter(long limit = -1) : limit_(limit) {}
    Status Write(const void *buf, size_t n) override {
        const uint8_t *p = static_cast<const uint8_t *>(buf);
        bool full = limit_ >= 0 && position_ + n > static_cast<size_t>(limit_);
        size_t take = full ? static_cast<size_t>(limit_) - position_ : n;
        if (bytes.size() < position_ + take) bytes.resize(position_ + take);
        if (take) std::memcpy(bytes.data() + position_, p, take);
        position_ += take;
        if (full) return MakeError("error writing \"memory\": no space left on device");
        return Status::Ok();
    }
    int64_t Tell() override { return static_cast<int64_t>(position_); }
    Status Seek(int64_t pos) override {
        if (pos < 0) return MakeError("error seeking \"memory\": invalid argument");
        position_ = static_cast<size_t>(pos);
        return Status::Ok();
    }
    std::vector<uint8_t> bytes;

private:
    long limit_;
    size_t position_ = 0;
};

}  // namespace bootnest::miniarc
