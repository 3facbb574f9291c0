// zlib_codec.h -- checksums and one-shot compression and expansion of whole
// byte strings with zlib, as the zlib command offers them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/result.h"

namespace bootnest::commands {

// zlib format (RFC 1950, window bits 15) or raw deflate data (RFC 1951,
// window bits -15).
enum class ZlibFormat { Zlib, Raw };

// Adler-32 and CRC-32 of data, continuing from start (only its low 32 bits
// count). Feeding the result of one call as the start of the next checksums
// the concatenation. The values for no data are 1 and 0.
uint32_t Adler32(uint32_t start, const uint8_t *data, size_t length);
uint32_t Crc32(uint32_t start, const uint8_t *data, size_t length);

// Room given to one-shot compression of length bytes: length + length / 1000
// + 12. Saturates at SIZE_MAX.
size_t CompressCapacity(size_t length);

// Compresses length bytes into out[0, capacity) with deflate at level (-1 is
// zlib's default, 0 to 9 the others; anything else fails), memory level 9 and
// the default strategy, in one call. Returns the number of bytes written, or
// zlib's message: "stream error" for a bad level, "buffer error" when the
// output does not fit (also for an input or capacity of 4 GiB or more).
Result<size_t> Compress(const uint8_t *in, size_t length, ZlibFormat format, int64_t level,
                        uint8_t *out, size_t capacity);

// Output buffer of Expand, owned by the caller.
class ExpandBuffer {
public:
    virtual ~ExpandBuffer() = default;
    // Makes the buffer capacity bytes long, keeping the bytes it holds.
    // Returns its start, or nullptr when the memory cannot be had.
    virtual uint8_t *Resize(size_t capacity) = 0;
};

// Expands zlib-format or raw deflate data into out. The buffer starts at
// initialSize bytes (at least 1) and doubles, up to maxSize, whenever the
// output fills it; expansion continues where it stopped, with the result the
// same as starting over at the larger size. On success the buffer holds the
// output in its first bytes and the count is returned; it may be longer.
// Failures: "buffer error" for input that ends before the compressed stream
// does, "data error" for corrupt input, "need dictionary" for a zlib stream
// that asks for a preset dictionary, "insufficient memory" when the output
// outgrows maxSize or the buffer cannot grow.
Result<size_t> Expand(const uint8_t *in, size_t length, ZlibFormat format, size_t initialSize,
                      size_t maxSize, ExpandBuffer &out);

}  // namespace bootnest::commands
