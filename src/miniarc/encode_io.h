// encode_io.h -- the two sides every encoder works between: the input,
// read within a limit and counted (with its CRC-32 when asked), and the
// output, encrypted when keyed, written and counted. Internal to the
// encoders.
#pragma once

#include <zlib.h>

#include <optional>
#include <string>

#include "crapvfs/rc4.h"
#include "miniarc/byte_stream.h"
#include "miniarc/encoder.h"

namespace bootnest::miniarc::detail {

// zlib's crc32 takes a 32-bit length; chunks keep every call within it.
inline uint32_t UpdateCrc(uint32_t crc, const uint8_t *data, size_t n) {
    while (n > 0) {
        uInt chunk = static_cast<uInt>(n > (1u << 30) ? (1u << 30) : n);
        crc = static_cast<uint32_t>(crc32(crc, data, chunk));
        data += chunk;
        n -= chunk;
    }
    return crc;
}

// A deflate failure in the words every encoder reports it with.
inline Error DeflateError(const z_stream *z, int status) {
    return MakeError(std::string("unexpected zlib deflate error: ") + (z->msg ? z->msg : zError(status)));
}

class Output {
public:
    Output(ByteWriter &out, const std::string &key) : out_(out), keyed_(!key.empty()) {
        if (keyed_) {
            crapvfs::Rc4KeySchedule(reinterpret_cast<const uint8_t *>(key.data()), key.size(),
                                    &cipher_);
        }
    }
    // buf is ours to change: the cipher runs over it in place.
    Status Put(uint8_t *buf, size_t n) {
        if (n == 0) return Status::Ok();
        if (keyed_) crapvfs::Rc4Crypt(&cipher_, buf, static_cast<long>(n));
        if (Status s = out_.Write(buf, n); !s) return s;
        written_ += n;
        return Status::Ok();
    }
    // For bytes that must pass untouched (the gzip framing): the cipher
    // would change them.
    Status PutConst(const uint8_t *buf, size_t n) {
        if (Status s = out_.Write(buf, n); !s) return s;
        written_ += n;
        return Status::Ok();
    }
    bool Keyed() const { return keyed_; }
    ByteWriter &Sink() { return out_; }
    void Count(uint64_t n) { written_ += n; }
    uint64_t Written() const { return written_; }

private:
    ByteWriter &out_;
    bool keyed_;
    crapvfs::Rc4State cipher_{};
    uint64_t written_ = 0;
};

class Input {
public:
    Input(ByteReader &in, uint64_t maxInput, bool crc) : in_(in), left_(maxInput), crcWanted_(crc) {}
    // Fills buf with up to n bytes; 0 at the end. With updateCrc false the
    // caller sums the CRC itself.
    Result<size_t> Get(uint8_t *buf, size_t n, bool updateCrc = true) {
        if (left_ < n) n = static_cast<size_t>(left_);
        if (n == 0) return size_t{0};
        long got = in_.Read(buf, n);
        if (got < 0) return MakeError(in_.ReadError());
        size_t count = static_cast<size_t>(got);
        if (crcWanted_ && updateCrc) crc_ = UpdateCrc(crc_, buf, count);
        Count(count);
        return count;
    }
    // Fills buf with n bytes unless the data ends first; gives the count.
    Result<size_t> Fill(uint8_t *buf, size_t n, bool updateCrc = true) {
        size_t have = 0;
        while (have < n) {
            Result<size_t> got = Get(buf + have, n - have, updateCrc);
            if (!got) return got;
            if (*got == 0) break;
            have += *got;
        }
        return have;
    }
    // Moves up to n bytes straight to out where the reader can (see
    // ByteReader::MoveTo); nothing when the CRC is wanted, since the bytes
    // never pass here.
    Result<std::optional<uint64_t>> MoveTo(ByteWriter &out, uint64_t n) {
        if (crcWanted_) return std::optional<uint64_t>();
        if (left_ < n) n = left_;
        if (n == 0) return std::optional<uint64_t>(0);
        Result<std::optional<uint64_t>> moved = in_.MoveTo(out, n);
        if (moved && *moved) Count(**moved);
        return moved;
    }
    bool CrcWanted() const { return crcWanted_; }
    // The parallel compressor sums the CRC of its pieces itself.
    void SetCrc(uint32_t crc) { crc_ = crc; }
    uint64_t Read() const { return read_; }
    uint32_t Crc() const { return crc_; }

private:
    void Count(uint64_t n) {
        left_ -= n;
        read_ += n;
    }
    ByteReader &in_;
    uint64_t left_;
    bool crcWanted_;
    uint64_t read_ = 0;
    uint32_t crc_ = 0;
};

inline EncodeTotals Totals(const Input &input, const Output &output) {
    EncodeTotals totals;
    totals.bytesIn = input.Read();
    totals.bytesOut = output.Written();
    totals.crc = input.Crc();
    return totals;
}

// deflate's window bits and memory level for an input of about sizeHint
// bytes (0: unknown). A small input gets a window no larger than itself and
// a symbol buffer that still holds all of it (one block, as with the full
// sizes): the output is the same or nearly, and setting up the compressor, whose
// zeroed tables dominate the cost of a small file, costs far less.
struct DeflateShape {
    int windowBits = 15;
    int memLevel = 8;  // zlib's default: as small as memLevel 9's output within 0.1%, and faster
};
inline DeflateShape ShapeFor(uint64_t sizeHint) {
    DeflateShape shape;
    if (sizeHint == 0 || sizeHint >= (1u << 15)) return shape;
    int bits = 9;  // the smallest window raw deflate takes
    while (bits < 15 && (uint64_t{1} << bits) < sizeHint) ++bits;
    shape.windowBits = bits;
    // 2^(memLevel + 6) symbols fit in a block.
    shape.memLevel = bits - 6 < 8 ? bits - 6 : 8;
    return shape;
}

}  // namespace bootnest::miniarc::detail
