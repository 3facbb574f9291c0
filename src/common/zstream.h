// zstream.h -- one owner for a zlib deflate or inflate stream, for the
// readers and the writers alike.
//
// zlib's internal state points back at its z_stream, so a stream must stay
// where it was started: ZStream is neither copyable nor movable. Keep it on
// the stack (or inside an object that does not move) for its whole life.
#pragma once

#include <zlib.h>

namespace bootnest {

class ZStream {
public:
    ZStream() = default;
    ZStream(const ZStream &) = delete;
    ZStream &operator=(const ZStream &) = delete;
    ~ZStream() { End(); }

    // Starts a compressor (deflateInit2's parameters). Returns zlib's status;
    // only after Z_OK does the stream need ending.
    int StartDeflate(int level, int windowBits, int memLevel, int strategy) {
        End();
        int status = deflateInit2(&stream_, level, Z_DEFLATED, windowBits, memLevel, strategy);
        if (status == Z_OK) kind_ = Kind::Deflate;
        return status;
    }

    // Starts an expander (inflateInit2's window bits). Returns zlib's status.
    int StartInflate(int windowBits) {
        End();
        int status = inflateInit2(&stream_, windowBits);
        if (status == Z_OK) kind_ = Kind::Inflate;
        return status;
    }

    // Starts a started stream over with the same parameters (deflateReset
    // or inflateReset). Returns zlib's status, Z_STREAM_ERROR when nothing
    // was started.
    int Reset() {
        if (kind_ == Kind::Deflate) return deflateReset(&stream_);
        if (kind_ == Kind::Inflate) return inflateReset(&stream_);
        return Z_STREAM_ERROR;
    }

    bool started() const { return kind_ != Kind::None; }

    // Ends a started stream and frees zlib's state. Returns deflateEnd's or
    // inflateEnd's status, Z_OK when nothing was started. Safe to repeat.
    int End() {
        int status = Z_OK;
        if (kind_ == Kind::Deflate) status = deflateEnd(&stream_);
        if (kind_ == Kind::Inflate) status = inflateEnd(&stream_);
        kind_ = Kind::None;
        return status;
    }

    z_stream *get() { return &stream_; }
    const z_stream *get() const { return &stream_; }
    z_stream *operator->() { return &stream_; }
    const z_stream *operator->() const { return &stream_; }

private:
    enum class Kind { None, Deflate, Inflate };
    z_stream stream_{};  // zeroed: default allocators, no input, no output
    Kind kind_ = Kind::None;
};

}  // namespace bootnest
