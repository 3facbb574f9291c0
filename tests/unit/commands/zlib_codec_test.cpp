// zlib_codec_test.cpp -- checksums, one-shot compression and the doubling
// expansion of the zlib command's core.
#include "commands/zlib_codec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace bootnest::commands {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies the characters byte for byte, with no terminator.
Bytes ToBytes(const std::string &text) { return Bytes(text.begin(), text.end()); }

// An expansion buffer that notes every size it is given.
class RecordingBuffer final : public ExpandBuffer {
public:
    // A capacity above refuseFrom is answered with nullptr before it is recorded, so sizes holds
    // only the capacities actually granted.
    uint8_t *Resize(size_t capacity) override {
        if (capacity > refuseFrom) return nullptr;
        sizes.push_back(capacity);
        bytes.resize(capacity);
        return bytes.data();
    }
    Bytes bytes;
    std::vector<size_t> sizes;
    // SIZE_MAX means no request is refused.
    size_t refuseFrom = SIZE_MAX;
};

// The output is sized by CompressCapacity and then shrunk to the byte count Compress reports; on
// failure the error from Compress is passed through.
Result<Bytes> CompressAll(const Bytes &in, ZlibFormat format, int64_t level = -1) {
    Bytes out(CompressCapacity(in.size()));
    Result<size_t> written = Compress(in.data(), in.size(), format, level, out.data(), out.size());
    if (!written) return written.error();
    out.resize(*written);
    return out;
}

// The limit is SIZE_MAX here, so only a failing input, never the limit, can make this fail.
Result<Bytes> ExpandAll(const Bytes &in, ZlibFormat format, size_t initialSize = 16384) {
    RecordingBuffer buffer;
    Result<size_t> written = Expand(in.data(), in.size(), format, initialSize, SIZE_MAX, buffer);
    if (!written) return written.error();
    buffer.bytes.resize(*written);
    return buffer.bytes;
}

// Expansion as a fresh start at every size: a new inflater over the whole
// input into a buffer twice as large, until the output fits. What Expand
// gives must not differ from this in output or message.
Result<Bytes> ExpandByRestarting(const Bytes &in, ZlibFormat format, size_t size) {
    // Each iteration builds and tears down its own inflater, so no state carries over from a
    // smaller attempt.
    for (;;) {
        Bytes out(size);
        z_stream stream{};
        stream.next_in = const_cast<Bytef *>(in.data());
        stream.avail_in = static_cast<uInt>(in.size());
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(size);
        // Window bits 15 read a zlib header and trailer; -15 reads raw deflate data with neither.
        int status = inflateInit2(&stream, format == ZlibFormat::Zlib ? 15 : -15);
        if (status != Z_OK) return MakeError(zError(status));
        status = inflate(&stream, Z_FINISH);
        const size_t produced = size - stream.avail_out;
        // Must be read before inflateEnd; a full buffer is the only case in which more room can
        // help.
        const bool full = stream.avail_out == 0;
        inflateEnd(&stream);
        if (status == Z_STREAM_END) {
            out.resize(produced);
            return out;
        }
        // Both statuses with the output exhausted mean the stream may simply need more space, so
        // the size doubles, for example 7, 14, 28, ...
        if ((status == Z_OK || status == Z_BUF_ERROR) && full) {
            size *= 2;
            continue;
        }
        // Otherwise the attempt stops; Z_OK with room left over means the input ran out, which is
        // reported as a buffer error, just as a truncated stream is.
        return MakeError(zError(status == Z_OK ? Z_BUF_ERROR : status));
    }
}

// A small alphabet makes data compressible: alphabet 4 gives only bytes 0 to 3, alphabet 256 gives
// incompressible data.
Bytes RandomBytes(std::mt19937 &random, size_t length, int alphabet) {
    Bytes bytes(length);
    for (uint8_t &byte : bytes) byte = static_cast<uint8_t>(random() % alphabet);
    return bytes;
}

TEST(ZlibChecksums, KnownValuesAndChaining) {
    const Bytes abc = ToBytes("abc"), digits = ToBytes("123456789");
    // An empty span returns the starting value unchanged for both checksums.
    EXPECT_EQ(Adler32(1, nullptr, 0), 1u);
    EXPECT_EQ(Crc32(0, nullptr, 0), 0u);
    EXPECT_EQ(Adler32(1, abc.data(), abc.size()), 38600999u);
    EXPECT_EQ(Crc32(0, digits.data(), digits.size()), 0xCBF43926u);
    // The second call continues from the first's result, so "ab" then "c" are summed as one
    // stream.
    EXPECT_EQ(Crc32(Crc32(0, abc.data(), 2), abc.data() + 2, 1), 891568578u);
    // Chained Adler-32 over "a" then "bc" must equal the one-shot value checked above.
    EXPECT_EQ(Adler32(Adler32(1, abc.data(), 1), abc.data() + 1, 2), 38600999u);
}

TEST(ZlibCompress, ExactBytesOfAbc) {
    Result<Bytes> zlibFormat = CompressAll(ToBytes("abc"), ZlibFormat::Zlib);
    ASSERT_TRUE(zlibFormat.ok()) << zlibFormat.message();
    // The raw bytes expected below are these bytes without the first two and the last four.
    EXPECT_EQ(*zlibFormat, (Bytes{0x78, 0x9C, 0x4B, 0x4C, 0x4A, 0x06, 0x00, 0x02, 0x4D, 0x01, 0x27}));
    Result<Bytes> raw = CompressAll(ToBytes("abc"), ZlibFormat::Raw);
    ASSERT_TRUE(raw.ok()) << raw.message();
    EXPECT_EQ(*raw, (Bytes{0x4B, 0x4C, 0x4A, 0x06, 0x00}));
}

TEST(ZlibCompress, Failures) {
    const Bytes abc = ToBytes("abc");
    struct Case {
        const char *name;
        ZlibFormat format;
        int64_t level;
        size_t capacity;
        const char *message;
    };
    // (1 << 32) + 1 would become 1, a valid level, if narrowed to 32 bits, so a stream error here
    // shows the level is checked at full width; a capacity of 4 cannot hold the 11 bytes the zlib
    // form of "abc" takes.
    const Case cases[] = {
        {"level 10", ZlibFormat::Raw, 10, 100, "stream error"},
        {"level -2", ZlibFormat::Zlib, -2, 100, "stream error"},
        {"level beyond int", ZlibFormat::Zlib, (int64_t{1} << 32) + 1, 100, "stream error"},
        {"no room", ZlibFormat::Zlib, -1, 4, "buffer error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(c.capacity);
        Result<size_t> written = Compress(abc.data(), abc.size(), c.format, c.level, out.data(),
                                          out.size());
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.message(), c.message);
    }
}

// Incompressible data at level 0 costs the most: it must still fit.
TEST(ZlibCompress, StoredDataFitsTheCapacity) {
    std::mt19937 random(7);
    // 65535 and 65536 sit on either side of the largest stored deflate block, so the second needs
    // one more block header.
    for (size_t length : {0, 1, 999, 1000, 16383, 65535, 65536, 200001}) {
        SCOPED_TRACE(length);
        const Bytes data = RandomBytes(random, length, 256);
        for (ZlibFormat format : {ZlibFormat::Zlib, ZlibFormat::Raw}) {
            Result<Bytes> packed = CompressAll(data, format, 0);
            ASSERT_TRUE(packed.ok()) << packed.message();
            Result<Bytes> back = ExpandAll(*packed, format);
            ASSERT_TRUE(back.ok()) << back.message();
            EXPECT_EQ(*back, data);
        }
    }
}

TEST(ZlibExpand, RoundTripsAtEveryLevel) {
    std::mt19937 random(11);
    // 16384 and 16385 straddle ExpandAll's initial size, so output that fits exactly and output
    // that needs one doubling are both covered.
    for (size_t length : {0, 1, 100, 16384, 16385, 100000}) {
        const Bytes data = RandomBytes(random, length, 4);
        // Level -1 is the default level; 0 through 9 are the explicit ones.
        for (int64_t level = -1; level <= 9; ++level) {
            for (ZlibFormat format : {ZlibFormat::Zlib, ZlibFormat::Raw}) {
                SCOPED_TRACE(testing::Message() << length << " bytes, level " << level);
                Result<Bytes> packed = CompressAll(data, format, level);
                ASSERT_TRUE(packed.ok()) << packed.message();
                Result<Bytes> back = ExpandAll(*packed, format);
                ASSERT_TRUE(back.ok()) << back.message();
                EXPECT_EQ(*back, data);
            }
        }
    }
}

TEST(ZlibExpand, DoublesFromTheInitialSize) {
    const Bytes data(100000, 'x');
    Result<Bytes> packed = CompressAll(data, ZlibFormat::Zlib);
    ASSERT_TRUE(packed.ok());
    RecordingBuffer buffer;
    Result<size_t> written =
        Expand(packed->data(), packed->size(), ZlibFormat::Zlib, 16384, SIZE_MAX, buffer);
    ASSERT_TRUE(written.ok()) << written.message();
    EXPECT_EQ(*written, 100000u);
    // Doubling from 16384 stops at 131072, the first size not below 100000 bytes.
    EXPECT_EQ(buffer.sizes, (std::vector<size_t>{16384, 32768, 65536, 131072}));
    buffer.bytes.resize(*written);
    EXPECT_EQ(buffer.bytes, data);
}

TEST(ZlibExpand, ExactFitNeedsNoGrowth) {
    const Bytes data(5000, 'y');
    Result<Bytes> packed = CompressAll(data, ZlibFormat::Raw);
    ASSERT_TRUE(packed.ok());
    RecordingBuffer buffer;
    Result<size_t> written =
        Expand(packed->data(), packed->size(), ZlibFormat::Raw, 5000, SIZE_MAX, buffer);
    ASSERT_TRUE(written.ok()) << written.message();
    EXPECT_EQ(*written, 5000u);
    // An initial size equal to the output is enough: the buffer is never asked to grow.
    EXPECT_EQ(buffer.sizes, (std::vector<size_t>{5000}));
}

TEST(ZlibExpand, Failures) {
    const Bytes data(1000, 'z');
    const Bytes packed = *CompressAll(data, ZlibFormat::Zlib);
    const Bytes raw = *CompressAll(data, ZlibFormat::Raw);
    // A zlib stream that asks for a preset dictionary (FDICT set).
    Bytes withDictionary;
    {
        const Bytes dictionary = ToBytes("zzzz");
        z_stream stream{};
        // Level 6 with a dictionary set makes deflate write a zlib header that asks for that
        // dictionary.
        ASSERT_EQ(deflateInit(&stream, 6), Z_OK);
        ASSERT_EQ(deflateSetDictionary(&stream, dictionary.data(), dictionary.size()), Z_OK);
        // 2000 bytes leave ample room for 1000 highly repetitive bytes, so one Z_FINISH call must
        // end the stream.
        withDictionary.resize(2000);
        stream.next_in = const_cast<Bytef *>(data.data());
        stream.avail_in = data.size();
        stream.next_out = withDictionary.data();
        stream.avail_out = withDictionary.size();
        ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
        withDictionary.resize(stream.total_out);
        deflateEnd(&stream);
    }
    Bytes corrupt = packed;
    corrupt[0] = 0x79;  // bad compression method in the header
    struct Case {
        const char *name;
        Bytes input;
        ZlibFormat format;
        const char *message;
    };
    // Reading one format as the other or breaking the header gives a data error, while input that
    // stops early or is empty gives a buffer error, as ExpandByRestarting reports.
    const Case cases[] = {
        {"zlib data as raw", packed, ZlibFormat::Raw, "data error"},
        {"raw data as zlib", raw, ZlibFormat::Zlib, "data error"},
        {"bad header", corrupt, ZlibFormat::Zlib, "data error"},
        {"truncated", Bytes(packed.begin(), packed.end() - 3), ZlibFormat::Zlib, "buffer error"},
        {"empty", Bytes(), ZlibFormat::Zlib, "buffer error"},
        {"preset dictionary", withDictionary, ZlibFormat::Zlib, "need dictionary"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Result<Bytes> out = ExpandAll(c.input, c.format);
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.message(), c.message);
    }
}

TEST(ZlibExpand, OutgrowingTheLimitOrMemory) {
    const Bytes data(100000, 'w');
    const Bytes packed = *CompressAll(data, ZlibFormat::Zlib);
    {
        RecordingBuffer buffer;
        Result<size_t> written =
            Expand(packed.data(), packed.size(), ZlibFormat::Zlib, 16384, 50000, buffer);
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.message(), "insufficient memory");
        // The third request is capped at the limit of 50000 rather than doubled to 65536, and
        // since 100000 bytes still do not fit, expansion fails.
        EXPECT_EQ(buffer.sizes, (std::vector<size_t>{16384, 32768, 50000}));
    }
    {
        RecordingBuffer buffer;
        // 16384 and 32768 are granted, then the doubled 65536 is refused, which must also come
        // back as insufficient memory.
        buffer.refuseFrom = 40000;
        Result<size_t> written =
            Expand(packed.data(), packed.size(), ZlibFormat::Zlib, 16384, SIZE_MAX, buffer);
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.message(), "insufficient memory");
    }
    {
        // The limit is exactly the output: it fits.
        RecordingBuffer buffer;
        // Sizes run 16384, 32768, 65536 and then 100000, capped at the limit, which holds the
        // output exactly.
        Result<size_t> written =
            Expand(packed.data(), packed.size(), ZlibFormat::Zlib, 16384, 100000, buffer);
        ASSERT_TRUE(written.ok()) << written.message();
        EXPECT_EQ(*written, 100000u);
    }
}

// Growing and going on must give what a fresh start at each doubled size
// gives, for good, truncated and damaged input alike.
TEST(ZlibExpand, SameAsStartingOver) {
    std::mt19937 random(99);
    for (int round = 0; round < 300; ++round) {
        // Odd rounds use the zlib format and even rounds raw deflate.
        const ZlibFormat format = round % 2 ? ZlibFormat::Zlib : ZlibFormat::Raw;
        // Up to 69999 bytes over an alphabet of 1 to 20 values; an alphabet of 1 gives a single
        // repeated byte.
        const Bytes data = RandomBytes(random, random() % 70000, 1 + random() % 20);
        Bytes input = *CompressAll(data, format, static_cast<int64_t>(random() % 10));
        // Round % 3: 0 leaves the stream whole, 1 truncates it to 0..size bytes, and 2 flips up to
        // three random bits.
        switch (round % 3) {
            case 1:
                input.resize(random() % (input.size() + 1));
                break;
            case 2:
                for (int flips = 0; flips < 3 && !input.empty(); ++flips) {
                    input[random() % input.size()] ^= static_cast<uint8_t>(1 << (random() % 8));
                }
                break;
        }
        // An initial size of 1 forces the most doublings; 100000 usually needs none.
        const size_t initial = std::vector<size_t>{1, 7, 1000, 16384, 100000}[random() % 5];
        SCOPED_TRACE(testing::Message() << "round " << round << ", initial " << initial);
        Result<Bytes> expected = ExpandByRestarting(input, format, initial);
        Result<Bytes> got = ExpandAll(input, format, initial);
        // Both must succeed or both fail, and a failure must carry the same message.
        ASSERT_EQ(got.ok(), expected.ok()) << got.message() << " / " << expected.message();
        if (got.ok()) {
            EXPECT_EQ(*got, *expected);
        } else {
            EXPECT_EQ(got.message(), expected.message());
        }
    }
}

}  // namespace
}  // namespace bootnest::commands
