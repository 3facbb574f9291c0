// encoder.cpp -- the writers' streaming encoders over zlib and liblzma.
#include "miniarc/encoder.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "common/zstream.h"
#include "miniarc/encode_io.h"
#include "miniarc/parallel_deflate.h"

namespace bootnest::miniarc {

namespace {

using detail::Input;
using detail::Output;
using detail::DeflateError;
using detail::Totals;

Result<EncodeTotals> Store(Input &input, Output &output, size_t bufferSize, uint64_t sizeHint) {
    // Plain bytes between two files: the system copies them itself, the
    // way cat does; a file that fits one buffer costs fewer calls through
    // memory, where it joins the header's write.
    if (!output.Keyed() && sizeHint > bufferSize) {
        for (;;) {
            Result<std::optional<uint64_t>> moved = input.MoveTo(output.Sink(), uint64_t{1} << 30);
            if (!moved) return moved.error();
            if (!*moved) break;  // not this pair: through memory below
            if (**moved == 0) return Totals(input, output);
            output.Count(**moved);
        }
    }
    std::vector<uint8_t> buffer(bufferSize);
    for (;;) {
        Result<size_t> got = input.Get(buffer.data(), buffer.size());
        if (!got) return got.error();
        if (*got == 0) break;
        if (Status s = output.Put(buffer.data(), *got); !s) return s.error();
    }
    return Totals(input, output);
}

// zlib counts in 32-bit units: buffers above 1 GiB are used in part.
uInt ZlibChunk(size_t n) { return static_cast<uInt>(std::min<size_t>(n, 1u << 30)); }

// Raw deflate on this thread.
Status Deflate(Input &input, Output &output, const EncodeOptions &options) {
    int level = options.level < 0 ? Z_DEFAULT_COMPRESSION : options.level;
    detail::DeflateShape shape = detail::ShapeFor(options.sizeHint);
    ZStream stream;
    int status = stream.StartDeflate(level, -shape.windowBits, shape.memLevel, Z_DEFAULT_STRATEGY);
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
            if (Status s = output.Put(out.data(), outSize - z->avail_out); !s) return s;
            z->next_out = out.data();
            z->avail_out = outSize;
        }
        if (status == Z_STREAM_END) break;
    }
    return Status::Ok();
}

// Raw deflate, on several threads when the input is large enough to share.
Status DeflateAny(Input &input, Output &output, const EncodeOptions &options) {
    if (UsesParallelDeflate(options)) return ParallelDeflate(input, output, options);
    return Deflate(input, output, options);
}

// The gzip member zlib writes (RFC 1952): no name, no time, the extra flags
// after the level, this system's code; then raw deflate, the CRC-32 and the
// size modulo 2^32.
Status Gzip(Input &input, Output &output, const EncodeOptions &options) {
    int level = options.level < 0 ? 6 : options.level;
    uint8_t header[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, kGzipOsCode};
    header[8] = level == 9 ? 2 : level < 2 ? 4 : 0;
    if (Status s = output.PutConst(header, sizeof header); !s) return s;
    if (Status s = DeflateAny(input, output, options); !s) return s;
    uint8_t trailer[8];
    uint32_t crc = input.Crc();
    uint32_t size = static_cast<uint32_t>(input.Read());
    for (int i = 0; i < 4; ++i) {
        trailer[i] = static_cast<uint8_t>(crc >> (8 * i));
        trailer[4 + i] = static_cast<uint8_t>(size >> (8 * i));
    }
    return output.PutConst(trailer, sizeof trailer);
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

unsigned CompressionThreads() {
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : std::min(n, 8u);
}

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
    // gzip's trailer holds the CRC whether the caller wants it or not.
    Input input(in, checked.maxInput, checked.computeCrc || checked.codec == Codec::Gzip);
    Output output(out, checked.key);
    Status done = Status::Ok();
    switch (checked.codec) {
    case Codec::Store: return Store(input, output, checked.bufferSize, checked.sizeHint);
    case Codec::Deflate: done = DeflateAny(input, output, checked); break;
    case Codec::Gzip: done = Gzip(input, output, checked); break;
    case Codec::Lzma: return Lzma(input, output, checked);
    }
    if (!done) return done.error();
    return Totals(input, output);
}

Result<EncodeTotals> Gunzip(ByteReader &in, ByteWriter &out, size_t bufferSize) {
    if (bufferSize < 16) bufferSize = 16;
    Input input(in, UINT64_MAX, false);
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
        Result<EncodeTotals> rest = Store(input, output, bufferSize, 0);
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
