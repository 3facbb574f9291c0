// encoder.cpp -- the writers' streaming encoders over zlib and liblzma.
#include "miniarc/encoder.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "common/zstream.h"
#include "crapvfs/rc4.h"

namespace bootnest::miniarc {

namespace {

// zlib's crc32 takes a 32-bit length; chunks keep every call within it.
uint32_t UpdateCrc(uint32_t crc, const uint8_t *data, size_t n) {
    return static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(n)));
}

// The output side shared by every codec: encrypts when keyed, writes, counts.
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
    uint64_t Written() const { return written_; }

private:
    ByteWriter &out_;
    bool keyed_;
    crapvfs::Rc4State cipher_{};
    uint64_t written_ = 0;
};

// The input side: reads within maxInput, keeps the CRC, turns errors into
// the reader's message.
class Input {
public:
    Input(ByteReader &in, uint64_t maxInput) : in_(in), left_(maxInput) {}
    // Fills buf with up to n bytes; 0 at the end.
    Result<size_t> Get(uint8_t *buf, size_t n) {
        if (left_ < n) n = static_cast<size_t>(left_);
        if (n == 0) return size_t{0};
        long got = in_.Read(buf, n);
        if (got < 0) return MakeError(in_.ReadError());
        size_t count = static_cast<size_t>(got);
        crc_ = UpdateCrc(crc_, buf, count);
        left_ -= count;
        read_ += count;
        return count;
    }
    uint64_t Read() const { return read_; }
    uint32_t Crc() const { return crc_; }

private:
    ByteReader &in_;
    uint64_t left_;
    uint64_t read_ = 0;
    uint32_t crc_ = 0;
};

EncodeTotals Totals(const Input &input, const Output &output) {
    EncodeTotals totals;
    totals.bytesIn = input.Read();
    totals.bytesOut = output.Written();
    totals.crc = input.Crc();
    return totals;
}

Result<EncodeTotals> Store(Input &input, Output &output, size_t bufferSize) {
    std::vector<uint8_t> buffer(bufferSize);
    for (;;) {
        Result<size_t> got = input.Get(buffer.data(), buffer.size());
        if (!got) return got.error();
        if (*got == 0) break;
        if (Status s = output.Put(buffer.data(), *got); !s) return s.error();
    }
    return Totals(input, output);
}

Error DeflateError(z_stream *z, int status) {
    std::string text = z->msg ? z->msg : zError(status);
    return MakeError("unexpected zlib deflate error: " + text);
}

// zlib counts in 32-bit units: buffers above 1 GiB are used in part.
uInt ZlibChunk(size_t n) { return static_cast<uInt>(std::min<size_t>(n, 1u << 30)); }

Result<EncodeTotals> Deflate(Input &input, Output &output, const EncodeOptions &options,
                             int windowBits) {
    int level = options.level < 0 ? Z_DEFAULT_COMPRESSION : options.level;
    ZStream stream;
    int status = stream.StartDeflate(level, windowBits, 9, Z_DEFAULT_STRATEGY);
    if (status != Z_OK) return DeflateError(stream.get(), status);
    z_stream *z = stream.get();
    std::vector<uint8_t> in(options.bufferSize), out(options.bufferSize);
    // The output buffer is written only when full, and at the end.
    const uInt outSize = ZlibChunk(out.size());
    z->next_out = out.data();
    z->avail_out = outSize;
    bool finishing = false;
    for (;;) {
        if (!finishing && z->avail_in == 0) {
            Result<size_t> got = input.Get(in.data(), in.size());
            if (!got) return got.error();
            if (*got == 0) finishing = true;
            z->next_in = in.data();
            z->avail_in = static_cast<uInt>(*got);
        }
        status = deflate(z, finishing ? Z_FINISH : Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            return DeflateError(z, status);
        }
        if (z->avail_out == 0 || status == Z_STREAM_END) {
            if (Status s = output.Put(out.data(), outSize - z->avail_out); !s) return s.error();
            z->next_out = out.data();
            z->avail_out = outSize;
        }
        if (status == Z_STREAM_END) break;
    }
    return Totals(input, output);
}

Error LzmaError(lzma_ret status) {
    const char *text = status == LZMA_MEM_ERROR        ? "out of memory"
                       : status == LZMA_OPTIONS_ERROR ? "unsupported options"
                                                       : "internal error";
    return MakeError(std::string("unexpected lzma encoder error: ") + text);
}

// The LZMA form the CRAP file system reads: one properties byte and the
// dictionary size (the LZMA SDK's 5-byte header without a size field), then
// raw LZMA1 data closed by an end marker.
Result<EncodeTotals> Lzma(Input &input, Output &output, const EncodeOptions &options) {
    lzma_options_lzma lzmaOptions;
    uint32_t preset = options.level < 0 ? 6u : static_cast<uint32_t>(options.level);
    if (lzma_lzma_preset(&lzmaOptions, preset)) return LzmaError(LZMA_OPTIONS_ERROR);
    // A dictionary larger than the input buys nothing and costs memory.
    if (options.sizeHint > 0 && options.sizeHint < lzmaOptions.dict_size) {
        lzmaOptions.dict_size =
            std::max<uint32_t>(static_cast<uint32_t>(options.sizeHint), LZMA_DICT_SIZE_MIN);
    }
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &lzmaOptions}, {LZMA_VLI_UNKNOWN, nullptr}};

    uint8_t header[5];
    lzma_ret status = lzma_properties_encode(&filters[0], header);
    if (status != LZMA_OK) return LzmaError(status);
    if (Status s = output.Put(header, sizeof header); !s) return s.error();

    lzma_stream stream = LZMA_STREAM_INIT;
    status = lzma_raw_encoder(&stream, filters);
    if (status != LZMA_OK) return LzmaError(status);
    std::unique_ptr<lzma_stream, void (*)(lzma_stream *)> owner(&stream, lzma_end);

    std::vector<uint8_t> in(options.bufferSize), out(options.bufferSize);
    stream.next_out = out.data();
    stream.avail_out = out.size();
    bool finishing = false;
    for (;;) {
        if (!finishing && stream.avail_in == 0) {
            Result<size_t> got = input.Get(in.data(), in.size());
            if (!got) return got.error();
            if (*got == 0) finishing = true;
            stream.next_in = in.data();
            stream.avail_in = *got;
        }
        status = lzma_code(&stream, finishing ? LZMA_FINISH : LZMA_RUN);
        if (status != LZMA_OK && status != LZMA_STREAM_END) return LzmaError(status);
        if (stream.avail_out == 0 || status == LZMA_STREAM_END) {
            if (Status s = output.Put(out.data(), out.size() - stream.avail_out); !s) {
                return s.error();
            }
            stream.next_out = out.data();
            stream.avail_out = out.size();
        }
        if (status == LZMA_STREAM_END) break;
    }
    return Totals(input, output);
}

}  // namespace

Result<EncodeTotals> Encode(ByteReader &in, ByteWriter &out, const EncodeOptions &options) {
    EncodeOptions checked = options;
    // Small files need no large buffers: setting them up would cost more
    // than the data. The hint only sizes buffers; a file that grew is still
    // read to its end.
    constexpr size_t kSmallestBuffer = 4096;
    if (checked.sizeHint > 0 && checked.sizeHint + kSmallestBuffer < checked.bufferSize) {
        checked.bufferSize = static_cast<size_t>(checked.sizeHint) + kSmallestBuffer;
    }
    if (checked.bufferSize == 0) checked.bufferSize = 1;
    Input input(in, checked.maxInput);
    Output output(out, checked.key);
    switch (checked.codec) {
    case Codec::Store: return Store(input, output, checked.bufferSize);
    case Codec::Deflate: return Deflate(input, output, checked, -15);
    case Codec::Gzip: return Deflate(input, output, checked, 15 + 16);
    case Codec::Lzma: return Lzma(input, output, checked);
    }
    return MakeError("unknown codec");
}

Result<EncodeTotals> Gunzip(ByteReader &in, ByteWriter &out, size_t bufferSize) {
    if (bufferSize < 16) bufferSize = 16;
    Input input(in, UINT64_MAX);
    Output output(out, std::string());
    std::vector<uint8_t> inBuf(bufferSize), outBuf(bufferSize);

    Result<size_t> first = input.Get(inBuf.data(), inBuf.size());
    if (!first) return first.error();
    size_t have = *first;
    // A second byte may be needed to tell the magic apart.
    if (have == 1) {
        Result<size_t> more = input.Get(inBuf.data() + 1, inBuf.size() - 1);
        if (!more) return more.error();
        have += *more;
    }
    if (have < 2 || inBuf[0] != 0x1f || inBuf[1] != 0x8b) {
        // Not gzip data: copied as it is.
        if (Status s = output.Put(inBuf.data(), have); !s) return s.error();
        Result<EncodeTotals> rest = Store(input, output, bufferSize);
        if (!rest) return rest;
        return Totals(input, output);
    }

    ZStream stream;
    if (stream.StartInflate(15 + 16) != Z_OK) return MakeError("error reading from file");
    z_stream *z = stream.get();
    z->next_in = inBuf.data();
    z->avail_in = static_cast<uInt>(have);
    bool atEnd = false;
    for (;;) {
        if (z->avail_in == 0 && !atEnd) {
            Result<size_t> got = input.Get(inBuf.data(), inBuf.size());
            if (!got) return got.error();
            if (*got == 0) atEnd = true;
            z->next_in = inBuf.data();
            z->avail_in = static_cast<uInt>(*got);
        }
        z->next_out = outBuf.data();
        z->avail_out = ZlibChunk(outBuf.size());
        int status = inflate(z, Z_NO_FLUSH);
        size_t produced = ZlibChunk(outBuf.size()) - z->avail_out;
        if (Status s = output.Put(outBuf.data(), produced); !s) return s.error();
        if (status == Z_STREAM_END) {
            // Another member may follow; anything else after a member is
            // ignored, as gzread does.
            // Two bytes tell whether a member follows; one may be left over.
            if (z->avail_in < 2 && !atEnd) {
                size_t kept = z->avail_in;
                if (kept) inBuf[0] = *z->next_in;
                Result<size_t> got = input.Get(inBuf.data() + kept, inBuf.size() - kept);
                if (!got) return got.error();
                if (*got == 0) atEnd = true;
                z->next_in = inBuf.data();
                z->avail_in = static_cast<uInt>(kept + *got);
            }
            if (z->avail_in >= 2 && z->next_in[0] == 0x1f && z->next_in[1] == 0x8b) {
                inflateReset(z);
                continue;
            }
            break;
        }
        if (status == Z_BUF_ERROR && atEnd && produced == 0) {
            return MakeError("error reading from file");  // the data ends early
        }
        if (status != Z_OK && status != Z_BUF_ERROR) return MakeError("error reading from file");
    }
    return Totals(input, output);
}

}  // namespace bootnest::miniarc
