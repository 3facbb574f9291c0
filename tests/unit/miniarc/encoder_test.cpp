// encoder_test.cpp -- the writers' streaming encoders: every codec round
// trips through an independent decoder, whatever the buffer size; RC4 and
// CRC apply to the right bytes; read and write failures come back as errors.
#include "miniarc/encoder.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crapvfs/rc4.h"

namespace bootnest::miniarc {
namespace {

using Bytes = std::vector<uint8_t>;

// Text-like data: compressible but not trivially.
Bytes MixedData(size_t size, unsigned seed) {
    // The generator is seeded, so the same seed always gives the same bytes. About one draw in
    // four adds a random byte; the others add a whole word. The final resize cuts the last word to
    // the exact size, and size 0 gives empty data.
    std::mt19937 random(seed);
    Bytes out;
    while (out.size() < size) {
        if (random() % 4 == 0) {
            out.push_back(static_cast<uint8_t>(random()));
        } else {
            const char *words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon "};
            for (const char *c = words[random() % 5]; *c; ++c) out.push_back(static_cast<uint8_t>(*c));
        }
    }
    out.resize(size);
    return out;
}

// windowBits chooses the format: -15 is raw deflate and 31 expects a gzip wrapper. Output is
// collected in 1 MiB chunks until inflate stops returning Z_OK. The stream must reach Z_STREAM_END
// with no input left over.
Bytes Inflate(const Bytes &in, int windowBits) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, windowBits), Z_OK);
    Bytes out(1 << 20);
    Bytes result;
    z.next_in = const_cast<Bytef *>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    int status;
    do {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        status = inflate(&z, Z_NO_FLUSH);
        result.insert(result.end(), out.data(), out.data() + (out.size() - z.avail_out));
    } while (status == Z_OK);
    EXPECT_EQ(status, Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the end of the stream";
    inflateEnd(&z);
    return result;
}

// The CRAP file system's form: properties byte, dictionary size, raw LZMA1.
Bytes DecodeLzma(const Bytes &in, size_t size) {
    // The first 5 bytes are decoded as LZMA1 properties, and the rest is fed to a raw decoder.
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    EXPECT_EQ(lzma_properties_decode(&filters[0], nullptr, in.data(), 5), LZMA_OK);
    lzma_stream stream = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_raw_decoder(&stream, filters), LZMA_OK);
    free(filters[0].options);
    // The 16 spare bytes let output longer than size come through and show as a mismatch.
    Bytes out(size + 16);
    stream.next_in = in.data() + 5;
    stream.avail_in = in.size() - 5;
    stream.next_out = out.data();
    stream.avail_out = out.size();
    // A single LZMA_RUN call must reach LZMA_STREAM_END, so the encoder has to write an end
    // marker.
    lzma_ret status = lzma_code(&stream, LZMA_RUN);
    EXPECT_EQ(status, LZMA_STREAM_END) << "no end marker";
    out.resize(out.size() - stream.avail_out);
    lzma_end(&stream);
    return out;
}

// size is used only by the LZMA path.
Bytes Decode(Codec codec, const Bytes &encoded, size_t size) {
    switch (codec) {
    case Codec::Store: return encoded;
    case Codec::Deflate: return Inflate(encoded, -15);
    case Codec::Gzip: return Inflate(encoded, 31);
    case Codec::Lzma: return DecodeLzma(encoded, size);
    }
    return {};
}

// One case: codec, input length, and the bufferSize handed to Encode.
struct RoundTrip {
    Codec codec;
    size_t size;
    size_t bufferSize;
};

class EncoderRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Totals must give bytesIn as the input length, bytesOut as the output length, and crc as zlib's
// crc32 from 0 over the input. Decoding must give the input back.
TEST_P(EncoderRoundTrip, DecodesToTheInputWithItsCrc) {
    const RoundTrip &param = GetParam();
    Bytes data = MixedData(param.size, 7);
    MemoryReader in(data);
    MemoryWriter out;
    EncodeOptions options;
    options.codec = param.codec;
    options.bufferSize = param.bufferSize;
    options.sizeHint = param.size;
    options.computeCrc = true;
    Result<EncodeTotals> totals = Encode(in, out, options);
    ASSERT_TRUE(totals) << totals.message();
    EXPECT_EQ(totals->bytesIn, data.size());
    EXPECT_EQ(totals->bytesOut, out.bytes.size());
    EXPECT_EQ(totals->crc, crc32(0, data.data(), static_cast<uInt>(data.size())));
    EXPECT_EQ(Decode(param.codec, out.bytes, data.size()), data);
}

// Each codec gets an empty input, and the buffers of 1, 7 and 100 bytes force many small reads and
// writes.
INSTANTIATE_TEST_SUITE_P(
    Codecs, EncoderRoundTrip,
    ::testing::Values(RoundTrip{Codec::Store, 0, 4096}, RoundTrip{Codec::Store, 100000, 7},
                      RoundTrip{Codec::Deflate, 0, 65536}, RoundTrip{Codec::Deflate, 300000, 1},
                      RoundTrip{Codec::Deflate, 300000, 65536}, RoundTrip{Codec::Gzip, 0, 32768},
                      RoundTrip{Codec::Gzip, 200000, 32768}, RoundTrip{Codec::Lzma, 0, 65536},
                      RoundTrip{Codec::Lzma, 200000, 100}, RoundTrip{Codec::Lzma, 200000, 65536}));

// An empty raw deflate stream must be exactly the two bytes 0x03 0x00.
TEST(Encoder, EmptyRawDeflateIsTheTwoByteEndBlock) {
    Bytes empty;
    MemoryReader in(empty);
    MemoryWriter out;
    EncodeOptions options;
    options.codec = Codec::Deflate;
    ASSERT_TRUE(Encode(in, out, options));
    EXPECT_EQ(out.bytes, (Bytes{0x03, 0x00}));
}

// Each codec is encoded without and then with key "secret". The outputs must have equal length and
// differ. One RC4 pass from the start over the keyed output must give the unkeyed output, so
// encryption runs as one stream over the compressed bytes. The 1000-byte buffer makes that stream
// span many writes.
TEST(Encoder, KeyEncryptsTheStoredBytesAfterCompression) {
    Bytes data = MixedData(50000, 3);
    for (Codec codec : {Codec::Store, Codec::Deflate, Codec::Lzma}) {
        EncodeOptions options;
        options.codec = codec;
        options.bufferSize = 1000;
        MemoryReader plainIn(data);
        MemoryWriter plain;
        ASSERT_TRUE(Encode(plainIn, plain, options));
        options.key = "secret";
        MemoryReader keyedIn(data);
        MemoryWriter keyed;
        ASSERT_TRUE(Encode(keyedIn, keyed, options));
        ASSERT_EQ(keyed.bytes.size(), plain.bytes.size());
        EXPECT_NE(keyed.bytes, plain.bytes);
        crapvfs::Rc4State state;
        crapvfs::Rc4KeySchedule(reinterpret_cast<const uint8_t *>("secret"), 6, &state);
        crapvfs::Rc4Crypt(&state, keyed.bytes.data(), static_cast<long>(keyed.bytes.size()));
        EXPECT_EQ(keyed.bytes, plain.bytes);
    }
}

// With the default codec, reading stops at 777 of 10000 bytes and the output is exactly those
// bytes.
TEST(Encoder, MaxInputStopsReading) {
    Bytes data = MixedData(10000, 1);
    MemoryReader in(data);
    MemoryWriter out;
    EncodeOptions options;
    options.maxInput = 777;
    Result<EncodeTotals> totals = Encode(in, out, options);
    ASSERT_TRUE(totals);
    EXPECT_EQ(totals->bytesIn, 777u);
    EXPECT_EQ(out.bytes, Bytes(data.begin(), data.begin() + 777));
}

// For every codec, a reader built with 5000 must end Encode with "input/output error", and a
// MemoryWriter built with 1000 with the disk-full message.
TEST(Encoder, FailuresComeBackWithTheirMessages) {
    Bytes data = MixedData(100000, 2);
    for (Codec codec : {Codec::Store, Codec::Deflate, Codec::Lzma, Codec::Gzip}) {
        EncodeOptions options;
        options.codec = codec;
        options.bufferSize = 4096;
        MemoryReader failing(data, 5000);
        MemoryWriter out;
        Result<EncodeTotals> read = Encode(failing, out, options);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.message(), "input/output error");

        MemoryReader in(data);
        MemoryWriter full(1000);
        Result<EncodeTotals> written = Encode(in, full, options);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.message(), "error writing \"memory\": no space left on device");
    }
}

// Deflate shared out to threads: pieces at every kind of boundary (a piece
// shorter than the dictionary, an input that is an exact multiple of the
// piece, one byte over) decode to the input, carry the right CRC and stay
// within 1% of the serial output.
struct Shared {
    // One case: codec, input length, bytes per piece, and number of threads.
    Codec codec;
    size_t size;
    size_t pieceSize;
    unsigned threads;
};

class ParallelDeflateTest : public ::testing::TestWithParam<Shared> {};

// A serial run gives the baseline. The threaded run must decode, report correct totals and CRC,
// and, for pieces of 16384 or more, stay below serial + serial/100 + 64 bytes; a 100000-byte
// serial output allows up to 101063.
TEST_P(ParallelDeflateTest, MatchesTheSerialStream) {
    const Shared &param = GetParam();
    Bytes data = MixedData(param.size, 11);
    EncodeOptions options;
    options.codec = param.codec;
    options.sizeHint = param.size;
    options.computeCrc = true;
    MemoryReader serialIn(data);
    MemoryWriter serial;
    ASSERT_TRUE(Encode(serialIn, serial, options));

    // Threads and piece size are set only for the second run.
    options.threads = param.threads;
    options.pieceSize = param.pieceSize;
    MemoryReader in(data);
    MemoryWriter out;
    Result<EncodeTotals> totals = Encode(in, out, options);
    ASSERT_TRUE(totals) << totals.message();
    EXPECT_EQ(totals->bytesIn, data.size());
    EXPECT_EQ(totals->bytesOut, out.bytes.size());
    EXPECT_EQ(totals->crc, crc32(0, data.data(), static_cast<uInt>(data.size())));
    EXPECT_EQ(Decode(param.codec, out.bytes, data.size()), data);
    // Pieces this small each begin their own block: only correctness counts.
    if (param.pieceSize >= 16384) {
        EXPECT_LT(out.bytes.size(), serial.bytes.size() + serial.bytes.size() / 100 + 64);
    }
}

// 262144 is exactly four 65536-byte pieces and 262145 leaves one extra byte; 1000-byte pieces are
// shorter than the dictionary, and the gzip cases also check the wrapper's CRC.
INSTANTIATE_TEST_SUITE_P(
    Pieces, ParallelDeflateTest,
    ::testing::Values(Shared{Codec::Deflate, 400000, 1000, 3}, Shared{Codec::Deflate, 262144, 65536, 2},
                      Shared{Codec::Deflate, 262145, 65536, 2}, Shared{Codec::Gzip, 1 << 20, 1 << 16, 4},
                      Shared{Codec::Gzip, 300001, 40000, 2}));

// Threaded deflate must encrypt as one stream over its output, as the serial path does. A reader
// built with 150000 and a writer built with 1000 must give the same messages as the serial path.
TEST(ParallelDeflate, EncryptsAndFailsAsTheSerialPath) {
    Bytes data = MixedData(300000, 12);
    EncodeOptions options;
    options.codec = Codec::Deflate;
    options.sizeHint = data.size();
    options.threads = 2;
    options.pieceSize = 20000;
    MemoryReader plainIn(data);
    MemoryWriter plain;
    ASSERT_TRUE(Encode(plainIn, plain, options));
    options.key = "secret";
    MemoryReader keyedIn(data);
    MemoryWriter keyed;
    ASSERT_TRUE(Encode(keyedIn, keyed, options));
    crapvfs::Rc4State state;
    crapvfs::Rc4KeySchedule(reinterpret_cast<const uint8_t *>("secret"), 6, &state);
    crapvfs::Rc4Crypt(&state, keyed.bytes.data(), static_cast<long>(keyed.bytes.size()));
    EXPECT_EQ(keyed.bytes, plain.bytes);

    MemoryReader failing(data, 150000);
    MemoryWriter out;
    Result<EncodeTotals> read = Encode(failing, out, options);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.message(), "input/output error");
    MemoryReader in(data);
    MemoryWriter full(1000);
    Result<EncodeTotals> written = Encode(in, full, options);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.message(), "error writing \"memory\": no space left on device");
}

// A reader that can hand its bytes straight to a MemoryWriter, as two
// plain files can, or says it cannot, or fails.
class MovingReader final : public ByteReader {
public:
    // Moves copies directly into the writer. Cannot returns an empty optional, so Encode must read
    // instead. Fails returns an error.
    enum class Mode { Moves, Cannot, Fails };
    MovingReader(const Bytes &bytes, Mode mode) : bytes_(bytes), mode_(mode) {}
    // Copies whatever remains, up to n, and returns 0 at the end.
    long Read(void *buf, size_t n) override {
        n = std::min(n, bytes_.size() - position_);
        std::memcpy(buf, bytes_.data() + position_, n);
        position_ += n;
        return static_cast<long>(n);
    }
    // Each move copies at most 3000 bytes and no more than remains. A write error is passed back,
    // and each successful move adds to moves.
    Result<std::optional<uint64_t>> MoveTo(ByteWriter &out, uint64_t n) override {
        if (mode_ == Mode::Cannot) return std::optional<uint64_t>();
        if (mode_ == Mode::Fails) return MakeError("error reading \"src\": input/output error");
        size_t count = std::min<size_t>(static_cast<size_t>(std::min<uint64_t>(n, 3000)),
                                        bytes_.size() - position_);
        if (Status s = out.Write(bytes_.data() + position_, count); !s) return s.error();
        position_ += count;
        ++moves;
        return std::optional<uint64_t>(count);
    }
    int moves = 0;

private:
    // A reference, so the data vector must outlive the reader.
    const Bytes &bytes_;
    Mode mode_;
    size_t position_ = 0;
};

// Stored data may go through MoveTo only when Encode does not need to see it, that is with no CRC
// and no key. With maxInput 7777 and moves capped at 3000, the exact total shows that Encode asks
// only for what remains: 3000, 3000, then 1777. When moves are refused, reading takes over.
TEST(Encoder, StoredCopiesMoveDirectlyUnlessTheBytesAreNeeded) {
    Bytes data = MixedData(10000, 13);
    struct Case {
        MovingReader::Mode mode;
        bool crc;
        std::string key;
        uint64_t maxInput;
        bool moved;
    } cases[] = {
        {MovingReader::Mode::Moves, false, "", UINT64_MAX, true},
        {MovingReader::Mode::Moves, false, "", 7777, true},
        {MovingReader::Mode::Moves, true, "", UINT64_MAX, false},
        {MovingReader::Mode::Moves, false, "key", UINT64_MAX, false},
        {MovingReader::Mode::Cannot, false, "", UINT64_MAX, false},
    };
    for (const Case &c : cases) {
        MovingReader in(data, c.mode);
        MemoryWriter out;
        EncodeOptions options;
        options.computeCrc = c.crc;
        options.key = c.key;
        options.maxInput = c.maxInput;
        options.bufferSize = 4096;
        options.sizeHint = data.size();
        Result<EncodeTotals> totals = Encode(in, out, options);
        ASSERT_TRUE(totals) << totals.message();
        // 7777 when the limit is below the 10000 data bytes, 10000 otherwise.
        size_t expected = std::min<uint64_t>(c.maxInput, data.size());
        EXPECT_EQ(totals->bytesIn, expected);
        EXPECT_EQ(totals->bytesOut, expected);
        EXPECT_EQ(in.moves > 0, c.moved);
        // Keyed output is encrypted, so only the totals are checked for it.
        if (c.key.empty()) {
            EXPECT_EQ(out.bytes, Bytes(data.begin(), data.begin() + static_cast<long>(expected)));
        }
    }
    // A failing move must end Encode with MoveTo's own message.
    MovingReader failing(data, MovingReader::Mode::Fails);
    MemoryWriter out;
    EncodeOptions options;
    options.bufferSize = 4096;
    options.sizeHint = data.size();
    Result<EncodeTotals> failed = Encode(failing, out, options);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.message(), "error reading \"src\": input/output error");
}

// Encodes the data as one gzip member.
Bytes Gzipped(const Bytes &data) {
    MemoryReader in(data);
    MemoryWriter out;
    EncodeOptions options;
    options.codec = Codec::Gzip;
    EXPECT_TRUE(Encode(in, out, options));
    return out.bytes;
}

// Returns the expanded bytes, or Gunzip's error.
Result<Bytes> Gunzipped(const Bytes &data, size_t bufferSize = 32768) {
    MemoryReader in(data);
    MemoryWriter out;
    Result<EncodeTotals> totals = Gunzip(in, out, bufferSize);
    if (!totals) return totals.error();
    return out.bytes;
}

// Two members laid one after the other must expand to both inputs joined. Buffer sizes 16 to 79
// shift the member boundary within the buffer. Input that does not start as gzip passes through
// unchanged, including an empty input and a lone 0x1f.
TEST(Gunzip, ExpandsEveryMemberAndPassesPlainDataThrough) {
    Bytes a = MixedData(70000, 4), b = MixedData(3000, 5);
    Bytes both = Gzipped(a);
    Bytes second = Gzipped(b);
    both.insert(both.end(), second.begin(), second.end());
    Bytes expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    // Every buffer size from 16 up puts the member boundary at another
    // place in the buffer, one byte before its end among them.
    for (size_t bufferSize = 16; bufferSize < 80; ++bufferSize) {
        Result<Bytes> out = Gunzipped(both, bufferSize);
        ASSERT_TRUE(out) << bufferSize << ": " << out.message();
        ASSERT_EQ(*out, expected) << bufferSize;
    }
    for (size_t bufferSize : {1000u, 32768u}) {
        Result<Bytes> out = Gunzipped(both, bufferSize);
        ASSERT_TRUE(out) << out.message();
        EXPECT_EQ(*out, expected);
    }
    Bytes plain = {'n', 'o', 't', ' ', 'g', 'z'};
    EXPECT_EQ(*Gunzipped(plain), plain);
    EXPECT_EQ(*Gunzipped(Bytes{}), Bytes{});
    EXPECT_EQ(*Gunzipped(Bytes{0x1f}), Bytes{0x1f});
}

TEST(Gunzip, DamagedDataFails) {
    Bytes gz = Gzipped(MixedData(20000, 6));
    // Half of a gzip member must fail with "error reading from file".
    Bytes cut(gz.begin(), gz.begin() + static_cast<long>(gz.size() / 2));
    Result<Bytes> truncated = Gunzipped(cut);
    ASSERT_FALSE(truncated);
    EXPECT_EQ(truncated.message(), "error reading from file");
    Bytes flipped = gz;
    flipped[gz.size() - 6] ^= 0xFF;  // the CRC
    EXPECT_FALSE(Gunzipped(flipped));
}

}  // namespace
}  // namespace bootnest::miniarc
