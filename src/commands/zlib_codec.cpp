// zlib_codec.cpp -- checksums and one-shot compression and expansion of whole
// byte strings with zlib.
#include "commands/zlib_codec.h"

#include <zlib.h>

#include <climits>
#include <cstdint>

#include "common/zstream.h"

namespace bootnest::commands {

namespace {

// zlib counts with unsigned int; longer runs are cut into pieces this long.
constexpr size_t kChecksumChunk = size_t{1} << 30;

// zlib's own text for a status, e.g. "data error".
Error ZlibError(int status) { return MakeError(zError(status)); }

int WindowBits(ZlibFormat format) { return format == ZlibFormat::Zlib ? 15 : -15; }

}  // namespace

namespace {

// Runs one of zlib's checksums over data in pieces that fit its uInt lengths.
uint32_t ChunkedChecksum(uLong (*checksum)(uLong, const Bytef *, uInt), uint32_t start,
                         const uint8_t *data, size_t length) {
    uLong sum = start;
    while (length > 0) {
        const size_t piece = length < kChecksumChunk ? length : kChecksumChunk;
        sum = checksum(sum, data, static_cast<uInt>(piece));
        data += piece;
        length -= piece;
    }
    return static_cast<uint32_t>(sum);
}

}  // namespace

uint32_t Adler32(uint32_t start, const uint8_t *data, size_t length) {
    return ChunkedChecksum(adler32, start, data, length);
}

uint32_t Crc32(uint32_t start, const uint8_t *data, size_t length) {
    return ChunkedChecksum(crc32, start, data, length);
}

size_t CompressCapacity(size_t length) {
    const size_t extra = length / 1000 + 12;
    return length > SIZE_MAX - extra ? SIZE_MAX : length + extra;
}

Result<size_t> Compress(const uint8_t *in, size_t length, ZlibFormat format, int64_t level,
                        uint8_t *out, size_t capacity) {
    // deflateInit2 takes an int: a level beyond it must not wrap into 0..9.
    if (level < INT_MIN || level > INT_MAX) return ZlibError(Z_STREAM_ERROR);
    if (length > UINT_MAX) return ZlibError(Z_BUF_ERROR);
    if (capacity > UINT_MAX) capacity = UINT_MAX;

    ZStream stream;
    int status = stream.StartDeflate(static_cast<int>(level), WindowBits(format), 9,
                                     Z_DEFAULT_STRATEGY);
    if (status != Z_OK) return ZlibError(status);
    stream->next_in = const_cast<Bytef *>(in);
    stream->avail_in = static_cast<uInt>(length);
    stream->next_out = out;
    stream->avail_out = static_cast<uInt>(capacity);

    status = deflate(stream.get(), Z_FINISH);
    const size_t produced = capacity - stream->avail_out;
    const int endStatus = stream.End();
    if (status == Z_STREAM_END) {
        if (endStatus != Z_OK) return ZlibError(endStatus);
        return produced;
    }
    // Z_OK after Z_FINISH means the output ran out of room.
    return ZlibError(status == Z_OK ? Z_BUF_ERROR : status);
}

Result<size_t> Expand(const uint8_t *in, size_t length, ZlibFormat format, size_t initialSize,
                      size_t maxSize, ExpandBuffer &out) {
    if (length > UINT_MAX) return ZlibError(Z_BUF_ERROR);
    if (maxSize > UINT_MAX) maxSize = UINT_MAX;
    if (maxSize == 0) return ZlibError(Z_MEM_ERROR);
    size_t size = initialSize < 1 ? 1 : initialSize;
    if (size > maxSize) size = maxSize;

    uint8_t *buffer = out.Resize(size);
    if (!buffer) return ZlibError(Z_MEM_ERROR);
    ZStream stream;
    int status = stream.StartInflate(WindowBits(format));
    if (status != Z_OK) return ZlibError(status);
    stream->next_in = const_cast<Bytef *>(in);
    stream->avail_in = static_cast<uInt>(length);
    stream->next_out = buffer;
    stream->avail_out = static_cast<uInt>(size);

    for (;;) {
        status = inflate(stream.get(), Z_FINISH);
        const size_t produced = size - stream->avail_out;
        if (status == Z_STREAM_END) {
            const int endStatus = stream.End();
            if (endStatus != Z_OK) return ZlibError(endStatus);
            return produced;
        }
        if ((status == Z_OK || status == Z_BUF_ERROR) && stream->avail_out == 0) {
            // The output filled the buffer. inflate's output does not depend
            // on how it is split over calls, so growing the buffer and going
            // on gives what a fresh start with the doubled buffer would give,
            // without expanding the same data again.
            if (size >= maxSize) return ZlibError(Z_MEM_ERROR);
            size = size > maxSize / 2 ? maxSize : size * 2;
            buffer = out.Resize(size);
            if (!buffer) return ZlibError(Z_MEM_ERROR);
            stream->next_out = buffer + produced;
            stream->avail_out = static_cast<uInt>(size - produced);
            continue;
        }
        // Z_BUF_ERROR with room left: the input ended before the stream did.
        return ZlibError(status == Z_OK ? Z_BUF_ERROR : status);
    }
}

}  // namespace bootnest::commands
