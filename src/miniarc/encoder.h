// encoder.h -- streaming encoders of the archive writers: stored, raw
// deflate, LZMA (properties header, then raw LZMA1 with an end marker), gzip
// and its inverse, between a ByteReader and a ByteWriter in fixed buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/result.h"
#include "miniarc/byte_stream.h"

namespace bootnest::miniarc {

enum class Codec { Store, Deflate, Lzma, Gzip };

struct EncodeOptions {
    Codec codec = Codec::Store;
    // Deflate and gzip: 0-9, or -1 for zlib's default. LZMA: the xz preset
    // 0-9, or -1 for 6.
    int level = -1;
    // Bytes per read, and the size of the output buffer of the compressors.
    size_t bufferSize = 65536;
    // RC4 key for the stored bytes (after compression); empty: not encrypted.
    std::string key;
    // Reading stops after this many bytes.
    uint64_t maxInput = UINT64_MAX;
    // The expected input size, 0 when unknown: LZMA sizes its dictionary by
    // it, deflate its tables, and it decides whether deflate is shared out.
    uint64_t sizeHint = 0;
    // Whether EncodeTotals::crc is wanted (ZIP records it). Without it a
    // stored copy between two files never passes through memory.
    bool computeCrc = false;
    // Deflate and gzip: threads compressing pieces of the input at once
    // (1: all on the calling thread, which always does every read and
    // write), and the bytes of a piece.
    unsigned threads = 1;
    size_t pieceSize = size_t{1} << 19;
};

// The operating system byte of the gzip header, as zlib writes it.
#ifdef _WIN32
constexpr uint8_t kGzipOsCode = 10;
#else
constexpr uint8_t kGzipOsCode = 3;
#endif

struct EncodeTotals {
    uint64_t bytesIn = 0;   // read from the source
    uint64_t bytesOut = 0;  // written to the sink
    uint32_t crc = 0;       // CRC-32 of the bytes read, when asked or for gzip
};

// Threads for the compressors: one per processor, at most 8.
unsigned CompressionThreads();

// Encodes everything the reader gives into the writer. Fails with the
// reader's or writer's message, or with "unexpected zlib deflate error: "
// (or "unexpected lzma encoder error: ") and the library's text. On failure
// part of the output may have been written.
Result<EncodeTotals> Encode(ByteReader &in, ByteWriter &out, const EncodeOptions &options);

// Expands gzip data as zlib's gzread does: every member in turn, input that
// does not begin with the gzip magic passed through unchanged, bytes after
// the last member that begin no member ignored. Fails with the writer's
// message, the reader's, or "error reading from file" for damaged data.
// bytesIn counts compressed bytes, bytesOut expanded ones.
Result<EncodeTotals> Gunzip(ByteReader &in, ByteWriter &out, size_t bufferSize);

}  // namespace bootnest::miniarc
