// fuzz_entry_read.cpp -- libFuzzer target: reads and seeks in one archive entry
// (stored, deflate or LZMA, with or without a keystream) over arbitrary bytes,
// checked against a one-shot expansion of the same bytes.
//
// Input: a 14-byte head, a script of 5-byte operations, then the archive.
//   head[0]      method (mod 3)
//   head[1]      bit 0 keyed, bit 1 full 32-bit uncompressed size, bit 2 stored
//                size from the head (else: everything after the data offset)
//   head[2..5]   uncompressed size, little-endian (24 bits unless bit 1)
//   head[6..9]   stored size, little-endian (with bit 2)
//   head[10..11] data offset (mod archive size + 8)
//   head[12]     input buffer size, one of kBufferSizes
//   head[13]     number of operations (mod 25)
//   operation    kind byte (bits 0-1: read, seek from start, from the current
//                position, from the end; bit 2: decrypt; bit 3: the offset is
//                the value shifted up by 32 bits, low bits all ones), then a
//                32-bit value
//
// The reader caps an LZMA entry's dictionary at 256 MiB, so libFuzzer's
// default memory limits do, e.g.
//   fuzz_entry_read -max_len=8192 corpus
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "archivefs/entry_reader.h"
#include "common/byte_source.h"
#include "common/zstream.h"

namespace {

using namespace bootnest;
using namespace bootnest::archivefs;
using Bytes = std::vector<uint8_t>;

constexpr size_t kHeadSize = 14;
constexpr size_t kOpSize = 5;
constexpr size_t kBufferSizes[] = {1, 2, 3, 5, 16, 100, 4096, 16384};
// The reference expansion stops here, so that a small input cannot make a
// run slow; reads beyond it are not compared.
constexpr size_t kReferenceLimit = 4u << 20;

uint32_t Le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint8_t KeyByte(uint64_t k) { return static_cast<uint8_t>(k * 167 + 13 + (k >> 8)); }

class CounterKeystream final : public Keystream {
public:
    void Restart() override { offset_ = 0; }
    void Apply(uint8_t *buf, size_t n) override {
        for (size_t k = 0; k < n; ++k) buf[k] ^= KeyByte(offset_++);
    }
    void Skip(uint64_t n) override { offset_ += n; }

private:
    uint64_t offset_ = 0;
};

// The whole expansion of stored in one call, up to limit bytes; it ends
// where the data ends or turns bad.
Bytes InflateReference(const Bytes &stored, size_t limit) {
    Bytes out(limit);
    ZStream stream;
    if (stream.StartInflate(-15) != Z_OK) return {};
    stream->next_in = const_cast<Bytef *>(stored.data());
    stream->avail_in = static_cast<uInt>(stored.size());
    stream->next_out = out.data();
    stream->avail_out = static_cast<uInt>(out.size());
    inflate(stream.get(), Z_FINISH);
    out.resize(stream->total_out);
    return out;
}

Bytes LzmaReference(const Bytes &stored, size_t limit) {
    if (stored.size() < 5) return {};
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, stored.data(), 5) != LZMA_OK) return {};
    auto *options = static_cast<lzma_options_lzma *>(filters[0].options);
    // No match reaches back further than the bytes expanded so far.
    uint32_t useful = std::max<uint32_t>(static_cast<uint32_t>(limit), LZMA_DICT_SIZE_MIN);
    options->dict_size = std::max<uint32_t>(std::min(options->dict_size, useful), LZMA_DICT_SIZE_MIN);
    lzma_stream stream = LZMA_STREAM_INIT;
    lzma_ret rc = lzma_raw_decoder(&stream, filters);
    free(options);
    if (rc != LZMA_OK) return {};
    Bytes out(limit);
    stream.next_in = stored.data() + 5;
    stream.avail_in = stored.size() - 5;
    stream.next_out = out.data();
    stream.avail_out = out.size();
    while (lzma_code(&stream, LZMA_RUN) == LZMA_OK && stream.avail_out > 0 && stream.avail_in > 0) {
    }
    // With all input given, the decoder gives out what it still holds.
    if (stream.avail_in == 0 && stream.avail_out > 0) lzma_code(&stream, LZMA_FINISH);
    out.resize(out.size() - stream.avail_out);
    lzma_end(&stream);
    return out;
}

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < kHeadSize) return 0;
    const uint8_t *head = data;
    const auto method = static_cast<Method>(head[0] % 3);
    const bool keyed = head[1] & 1;
    size_t opCount = head[13] % 25;
    if (size < kHeadSize + opCount * kOpSize) opCount = (size - kHeadSize) / kOpSize;
    const uint8_t *ops = data + kHeadSize;
    const uint8_t *file = ops + opCount * kOpSize;
    const size_t fileSize = size - kHeadSize - opCount * kOpSize;

    EntryLayout layout;
    layout.method = method;
    layout.uncompressedSize = Le32(head + 2) & ((head[1] & 2) ? 0xFFFFFFFFu : 0xFFFFFFu);
    layout.dataOffset = (head[10] | head[11] << 8) % (fileSize + 8);
    const size_t available = layout.dataOffset < static_cast<int64_t>(fileSize)
                                 ? fileSize - static_cast<size_t>(layout.dataOffset)
                                 : 0;
    layout.storedSize = (head[1] & 4) ? Le32(head + 6) : static_cast<uint32_t>(available);
    layout.inputBufferSize = kBufferSizes[head[12] % std::size(kBufferSizes)];

    // The entry's end, and the bytes every read is compared with: what the
    // archive holds of the stored bytes, decrypted, expanded in one go.
    const int64_t end = method == Method::Stored
                            ? std::min(layout.uncompressedSize, layout.storedSize)
                            : layout.uncompressedSize;
    const size_t present = std::min<size_t>(available, layout.storedSize);
    Bytes raw(file + (available ? layout.dataOffset : 0), file + (available ? layout.dataOffset : 0) + present);
    Bytes plain = raw;
    if (keyed) {
        for (size_t k = 0; k < plain.size(); ++k) plain[k] ^= KeyByte(k);
    }
    // No expander makes more than a few thousand bytes of one stored byte.
    const size_t limit =
        std::min<size_t>({static_cast<size_t>(end), kReferenceLimit,
                          method == Method::Stored ? present : present * 8192 + 4096});
    Bytes reference;
    Bytes rawReference;  // stored entries read without decrypting
    switch (method) {
    case Method::Stored:
        reference.assign(plain.begin(), plain.begin() + std::min(plain.size(), limit));
        rawReference.assign(raw.begin(), raw.begin() + std::min(raw.size(), limit));
        break;
    case Method::Deflate:
        reference = InflateReference(plain, limit);
        break;
    case Method::Lzma:
        reference = LzmaReference(plain, limit);
        break;
    case Method::Unsupported:
        return 0;
    }

    MemorySource source(file, fileSize);
    EntryReader reader(source, layout, keyed ? std::make_unique<CounterKeystream>() : nullptr);
    if (!reader.Open().ok()) return 0;
    Check(reader.position() == 0 && reader.keyed() == keyed);

    // Whether the reader's keystream (and expander) still line up with the
    // reference: reads that do not decrypt take a keyed compressed entry off
    // it until a restart, a stored one until the next seek.
    bool aligned = true;
    // Whether a read of a compressed entry failed since the last restart: its
    // expander may then be stuck in the error, ahead of the position.
    bool broken = false;
    int64_t position = 0;
    Bytes buf;
    for (size_t n = 0; n < opCount; ++n) {
        const uint8_t *op = ops + n * kOpSize;
        const int kind = op[0] & 3;
        const bool decrypt = !keyed || (op[0] & 4);
        const uint32_t value = Le32(op + 1);
        ReadError code = ReadError::BadSeek;
        if (kind == 0) {
            const int count = static_cast<int>(value % (1u << 17));
            buf.assign(static_cast<size_t>(count), 0xEE);
            int got = reader.Read(buf.data(), count, decrypt, &code);
            Check(got >= -1 && got <= count);
            if (got < 0) {
                Check(code != ReadError::None);
                Check(reader.position() == position);
                // Data the reference holds past this read was readable.
                if (aligned && decrypt && !broken && method != Method::Stored) {
                    Check(position + count >= static_cast<int64_t>(reference.size()) || position + count > end);
                }
                if (method == Method::Stored) {
                    Check(code == ReadError::EndsEarly &&
                          layout.dataOffset + position >= static_cast<int64_t>(fileSize));
                } else {
                    broken = true;
                    if (keyed && !decrypt) aligned = false;
                }
                continue;
            }
            Check(code == ReadError::None);
            Check(reader.position() == position + got);
            if (got == 0) Check(count == 0 || position == end);
            // A short count means the data turned bad right after it: the
            // reference (when in line) holds no more than that.
            if (method != Method::Stored && got > 0 && got < std::min<int64_t>(count, end - position)) {
                if (aligned && decrypt && !broken) {
                    Check(position + got >= static_cast<int64_t>(reference.size()));
                }
                broken = true;
            }
            const Bytes *want = nullptr;
            if (method == Method::Stored) {
                want = decrypt ? (aligned ? &reference : nullptr) : &rawReference;
            } else if (aligned && decrypt) {
                want = &reference;
            }
            if (want && position + got <= static_cast<int64_t>(limit)) {
                Check(position + got <= static_cast<int64_t>(want->size()));
                Check(std::equal(buf.begin(), buf.begin() + got, want->begin() + position));
            }
            if (keyed && !decrypt && got > 0) aligned = false;
            position += got;
        } else {
            int64_t offset = static_cast<int32_t>(value);
            if (op[0] & 8) {
                offset = static_cast<int64_t>(static_cast<uint64_t>(offset) << 32 | 0xFFFFFFFFu);
            }
            const int mode = kind - 1;
            const int64_t base = mode == 0 ? 0 : mode == 1 ? position : end;
            int64_t target = 0;
            const bool overflow = __builtin_add_overflow(base, offset, &target);
            int64_t got = reader.Seek(offset, mode, decrypt, &code);
            if (method == Method::Stored) {
                const int64_t want = overflow || target < 0 || target > end ? -1 : target;
                Check(got == want);
                if (got >= 0) {
                    position = got;
                    aligned = true;
                }
                Check(got >= 0 ? code == ReadError::None : code != ReadError::None);
                Check(reader.position() == position);
                continue;
            }
            const bool restarted = !overflow && target < position;
            if (got >= 0) {
                Check(!overflow && target <= end && got == std::max<int64_t>(target, 0));
                Check(code == ReadError::None);
            } else {
                Check(code != ReadError::None);
                // A target the reference reaches was reachable.
                if ((restarted || (aligned && !broken)) && decrypt && !overflow) {
                    Check(target > end || target >= static_cast<int64_t>(reference.size()));
                }
            }
            if (restarted) {
                aligned = true;
                broken = false;
            }
            if (got < 0) broken = true;
            if (keyed && !decrypt) aligned = false;
            position = reader.position();
            Check(position >= 0 && position <= end);
            if (got >= 0) Check(position == got);
        }
    }
    return 0;
}
