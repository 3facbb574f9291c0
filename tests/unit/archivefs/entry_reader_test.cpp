// entry_reader_test.cpp -- reading one archive entry from memory: stored,
// raw deflate and LZMA data of many sizes, odd block sizes, seeks, a keystream,
// and the error code of every kind of damage.
#include "archivefs/entry_reader.h"

#include <lzma.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/byte_source.h"

namespace bootnest::archivefs {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (uint8_t &b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// Text-like bytes that compress well but not into nothing.
Bytes TextBytes(size_t size) {
    static const char *const kWords[] = {"proc ", "set ", "namespace ", "eval ", "{", "}\n", "$x ",
                                         "bootnest ", "::tk::", "# comment\n", "return ", "0x1F "};
    std::mt19937 random(7);
    Bytes bytes;
    bytes.reserve(size + 16);
    while (bytes.size() < size) {
        const char *word = kWords[random() % std::size(kWords)];
        bytes.insert(bytes.end(), word, word + strlen(word));
        if (random() % 5 == 0) bytes.push_back(static_cast<uint8_t>('a' + random() % 26));
    }
    bytes.resize(size);
    return bytes;
}

// Raw deflate data, as archives store it: no zlib header, no trailer.
Bytes RawDeflate(const Bytes &data) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&stream, data.size()));
    stream.next_in = const_cast<Bytef *>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// An LZMA stream as archives store it: the properties byte and 32-bit
// dictionary size, then the range-coded data ending in an end marker. This is
// the "alone" format without its 64-bit size field (bytes 5 to 12).
Bytes LzmaWithoutSize(const Bytes &data) {
    lzma_options_lzma options;
    EXPECT_FALSE(lzma_lzma_preset(&options, 1));
    lzma_stream stream = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_alone_encoder(&stream, &options), LZMA_OK);
    Bytes out(data.size() + data.size() / 4 + 4096);
    stream.next_in = data.data();
    stream.avail_in = data.size();
    stream.next_out = out.data();
    stream.avail_out = out.size();
    lzma_ret rc;
    while ((rc = lzma_code(&stream, LZMA_FINISH)) == LZMA_OK) {
        size_t have = out.size() - stream.avail_out;
        out.resize(out.size() * 2);
        stream.next_out = out.data() + have;
        stream.avail_out = out.size() - have;
    }
    EXPECT_EQ(rc, LZMA_STREAM_END);
    out.resize(stream.total_out);
    lzma_end(&stream);
    // An unknown size is written as all ones; the end marker closes the stream.
    EXPECT_EQ(Bytes(out.begin() + 5, out.begin() + 13), Bytes(8, 0xFF));
    out.erase(out.begin() + 5, out.begin() + 13);
    return out;
}

Bytes Compress(Method method, const Bytes &data) {
    switch (method) {
    case Method::Stored:
        return data;
    case Method::Deflate:
        return RawDeflate(data);
    case Method::Lzma:
        return LzmaWithoutSize(data);
    case Method::Unsupported:
        break;
    }
    return data;
}

// Byte k of the test keystream.
uint8_t KeyByte(uint64_t k) { return static_cast<uint8_t>(k * 167 + 13 + (k >> 8)); }

void Encrypt(Bytes *bytes) {
    for (size_t k = 0; k < bytes->size(); ++k) (*bytes)[k] ^= KeyByte(k);
}

// What a keystream was asked to do.
struct KeystreamLog {
    int restarts = 0;
    uint64_t applied = 0;
    uint64_t skipped = 0;
};

// XOR with KeyByte of the running offset, which Restart sets back to 0.
class CounterKeystream final : public Keystream {
public:
    explicit CounterKeystream(KeystreamLog *log) : log_(log) {}
    void Restart() override {
        offset_ = 0;
        ++log_->restarts;
    }
    void Apply(uint8_t *buf, size_t n) override {
        for (size_t k = 0; k < n; ++k) buf[k] ^= KeyByte(offset_++);
        log_->applied += n;
    }
    void Skip(uint64_t n) override {
        offset_ += n;
        log_->skipped += n;
    }

private:
    KeystreamLog *log_;
    uint64_t offset_ = 0;
};

// A memory source that remembers how far into the archive it was read.
class TrackingSource final : public StreamSource {
public:
    explicit TrackingSource(const Bytes &bytes) : inner_(bytes) {}
    long Read(void *buf, size_t n) override {
        long got = inner_.Read(buf, n);
        if (got > 0) {
            position_ += got;
            highest_ = std::max(highest_, position_);
        }
        return got;
    }
    int64_t Seek(int64_t pos) override {
        int64_t reached = inner_.Seek(pos);
        if (reached >= 0) position_ = reached;
        return reached;
    }
    int64_t highest() const { return highest_; }

private:
    MemorySource inner_;
    int64_t position_ = 0;
    int64_t highest_ = 0;
};

constexpr int64_t kLeadSize = 37;   // bytes before the entry's data
constexpr size_t kTrailSize = 100;  // bytes after it

// An archive file around one entry's stored bytes: other bytes before and
// after them, so that reading outside the entry shows.
struct FakeArchive {
    FakeArchive(Method method, Bytes stored, uint32_t uncompressedSize, size_t inputBufferSize = 16384)
        : storedBytes(std::move(stored)) {
        bytes.assign(kLeadSize, 0xA5);
        bytes.insert(bytes.end(), storedBytes.begin(), storedBytes.end());
        bytes.insert(bytes.end(), kTrailSize, 0x5A);
        layout.method = method;
        layout.dataOffset = kLeadSize;
        layout.uncompressedSize = uncompressedSize;
        layout.storedSize = static_cast<uint32_t>(storedBytes.size());
        layout.inputBufferSize = inputBufferSize;
    }
    Bytes storedBytes;
    Bytes bytes;
    EntryLayout layout;
};

// Reads to the end of the entry in blocks of blockSize. Returns what was
// delivered; *errorCode is 0 at the end or the code of the read that failed.
Bytes ReadAll(EntryReader &reader, int blockSize, bool decrypt, ReadError *errorCode) {
    Bytes out;
    Bytes buf(static_cast<size_t>(blockSize));
    for (;;) {
        ReadError code = ReadError::None;
        int64_t before = reader.position();
        int n = reader.Read(buf.data(), blockSize, decrypt, &code);
        if (n < 0) {
            EXPECT_EQ(reader.position(), before);
            *errorCode = code;
            return out;
        }
        EXPECT_EQ(code, ReadError::None);
        EXPECT_LE(n, blockSize);
        EXPECT_EQ(reader.position(), before + n);
        if (n == 0) {
            *errorCode = ReadError::None;
            return out;
        }
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
}

Bytes ReadAllOk(EntryReader &reader, int blockSize, bool decrypt = true) {
    ReadError code = ReadError::None;
    Bytes out = ReadAll(reader, blockSize, decrypt, &code);
    EXPECT_EQ(code, ReadError::None);
    return out;
}

// First index at which two byte strings differ, for readable failures.
std::string FirstDifference(const Bytes &got, const Bytes &want) {
    if (got == want) return "equal";
    size_t n = 0;
    while (n < got.size() && n < want.size() && got[n] == want[n]) ++n;
    return "sizes " + std::to_string(got.size()) + "/" + std::to_string(want.size()) +
           ", first difference at " + std::to_string(n);
}

// The test payloads, each with its compressed forms, made once.
struct Payload {
    std::string name;
    Bytes data;
    std::map<Method, Bytes> stored;
};

const std::vector<Payload> &Payloads() {
    static const std::vector<Payload> payloads = [] {
        std::vector<Payload> list = {
            {"empty", {}, {}},
            {"one byte", {0x42}, {}},
            {"4095 random", RandomBytes(4095, 1), {}},
            {"65543 text", TextBytes(65536 + 7), {}},
            {"65543 random", RandomBytes(65536 + 7, 2), {}},
            {"1 MiB random", RandomBytes(1 << 20, 3), {}},
            {"1 MiB text", TextBytes(1 << 20), {}},
        };
        for (Payload &payload : list) {
            for (Method method : {Method::Stored, Method::Deflate, Method::Lzma}) {
                payload.stored[method] = Compress(method, payload.data);
            }
        }
        return list;
    }();
    return payloads;
}

const Method kMethods[] = {Method::Stored, Method::Deflate, Method::Lzma};

TEST(EntryReaderTest, ReadsEveryMethodAndSizeInOddBlocks) {
    for (const Payload &payload : Payloads()) {
        for (Method method : kMethods) {
            for (int blockSize : {1, 7, 4093, 65537}) {
                if (blockSize == 1 && payload.data.size() > 70000) continue;
                SCOPED_TRACE(payload.name + ", " + MethodName(method) + ", blocks of " +
                             std::to_string(blockSize));
                FakeArchive archive(method, payload.stored.at(method),
                                    static_cast<uint32_t>(payload.data.size()));
                TrackingSource source(archive.bytes);
                EntryReader reader(source, archive.layout, nullptr);
                ASSERT_TRUE(reader.Open().ok());
                EXPECT_FALSE(reader.keyed());
                Bytes got = ReadAllOk(reader, blockSize);
                EXPECT_TRUE(got == payload.data) << FirstDifference(got, payload.data);
                // Nothing past the entry's stored bytes is read.
                EXPECT_LE(source.highest(), kLeadSize + static_cast<int64_t>(archive.storedBytes.size()));
                // At the end, reads keep giving 0.
                uint8_t byte;
                ReadError code = ReadError::None;
                EXPECT_EQ(reader.Read(&byte, 1, true, &code), 0);
                EXPECT_EQ(code, ReadError::None);
            }
        }
    }
}

TEST(EntryReaderTest, SmallInputBuffersSplitHeadersAndBlocks) {
    for (size_t payloadIndex : {2, 3}) {
        const Payload &payload = Payloads()[payloadIndex];
        for (Method method : {Method::Deflate, Method::Lzma}) {
            for (size_t bufferSize : {1, 2, 3, 5, 6, 13, 16384}) {
                SCOPED_TRACE(payload.name + ", " + MethodName(method) + ", input buffer " +
                             std::to_string(bufferSize));
                FakeArchive archive(method, payload.stored.at(method),
                                    static_cast<uint32_t>(payload.data.size()), bufferSize);
                MemorySource source(archive.bytes);
                EntryReader reader(source, archive.layout, nullptr);
                ASSERT_TRUE(reader.Open().ok());
                Bytes got = ReadAllOk(reader, 1000);
                EXPECT_TRUE(got == payload.data) << FirstDifference(got, payload.data);
            }
        }
    }
}

// A stored entry that occupies more bytes than it delivers, or the reverse,
// delivers no more than either.
TEST(EntryReaderTest, StoredEntryDeliversTheSmallerOfItsSizes) {
    const Bytes data = RandomBytes(300, 4);
    struct Case {
        uint32_t uncompressedSize;
        uint32_t storedSize;
        size_t want;
    };
    for (const Case &c : {Case{300, 300, 300}, Case{200, 300, 200}, Case{300, 200, 200}, Case{0, 300, 0}}) {
        SCOPED_TRACE(std::to_string(c.uncompressedSize) + "/" + std::to_string(c.storedSize));
        FakeArchive archive(Method::Stored, data, c.uncompressedSize);
        archive.layout.storedSize = c.storedSize;
        MemorySource source(archive.bytes);
        EntryReader reader(source, archive.layout, nullptr);
        ASSERT_TRUE(reader.Open().ok());
        EXPECT_EQ(ReadAllOk(reader, 64), Bytes(data.begin(), data.begin() + c.want));
        ReadError code = ReadError::None;
        EXPECT_EQ(reader.Seek(0, 2, true, &code), static_cast<int64_t>(c.want));
        EXPECT_EQ(reader.Seek(static_cast<int64_t>(c.want) + 1, 0, true, &code), -1);
    }
}

struct SeekCase {
    int64_t from;    // position before the seek
    int64_t offset;
    int mode;
    int64_t want;    // position after it, or -1 for a failed seek
};

TEST(EntryReaderTest, StoredSeeksStayInsideTheEntry) {
    const Bytes data = RandomBytes(1000, 5);
    const SeekCase cases[] = {
        {0, 0, 0, 0},       {500, 0, 0, 0},       {0, 1000, 0, 1000},  {0, 1001, 0, -1},
        {0, -1, 0, -1},     {300, -5, 0, -1},     {300, 10, 1, 310},   {300, -300, 1, 0},
        {300, -301, 1, -1}, {300, 700, 1, 1000},  {300, 701, 1, -1},   {0, 0, 2, 1000},
        {0, -5, 2, 995},    {0, -1000, 2, 0},     {0, -1001, 2, -1},   {0, 1, 2, -1},
    };
    for (const SeekCase &c : cases) {
        SCOPED_TRACE("from " + std::to_string(c.from) + " seek " + std::to_string(c.offset) + " mode " +
                     std::to_string(c.mode));
        FakeArchive archive(Method::Stored, data, 1000);
        MemorySource source(archive.bytes);
        EntryReader reader(source, archive.layout, nullptr);
        ASSERT_TRUE(reader.Open().ok());
        ReadError code = ReadError::None;
        ASSERT_EQ(reader.Seek(c.from, 0, true, &code), c.from);
        int64_t got = reader.Seek(c.offset, c.mode, true, &code);
        EXPECT_EQ(got, c.want);
        if (got < 0) {
            EXPECT_NE(code, ReadError::None);
        }
        int64_t at = c.want < 0 ? c.from : c.want;  // a failed seek leaves the position alone
        EXPECT_EQ(reader.position(), at);
        EXPECT_EQ(ReadAllOk(reader, 333), Bytes(data.begin() + at, data.end()));
    }
}

TEST(EntryReaderTest, CompressedSeeksClampAtTheStartAndFailPastTheEnd) {
    const Payload &payload = Payloads()[3];  // 65543 text
    const int64_t size = static_cast<int64_t>(payload.data.size());
    const SeekCase cases[] = {
        {0, -5, 0, 0},          {5000, -5, 0, 0},       {5000, -6000, 1, 0},   {5000, 100, 0, 100},
        {5000, 100, 1, 5100},   {5000, 0, 2, size},     {0, size, 0, size},    {0, -10, 2, size - 10},
        {100, size + 1, 0, -1}, {100, 1, 2, -1},        {size, 0, 1, size},    {size, -size, 2, 0},
        {size, 7, 0, 7},
    };
    for (Method method : {Method::Deflate, Method::Lzma}) {
        for (const SeekCase &c : cases) {
            SCOPED_TRACE(std::string(MethodName(method)) + " from " + std::to_string(c.from) + " seek " +
                         std::to_string(c.offset) + " mode " + std::to_string(c.mode));
            FakeArchive archive(method, payload.stored.at(method), static_cast<uint32_t>(size));
            MemorySource source(archive.bytes);
            EntryReader reader(source, archive.layout, nullptr);
            ASSERT_TRUE(reader.Open().ok());
            ReadError code = ReadError::None;
            ASSERT_EQ(reader.Seek(c.from, 0, true, &code), c.from);
            int64_t got = reader.Seek(c.offset, c.mode, true, &code);
            EXPECT_EQ(got, c.want);
            if (got < 0) {
                EXPECT_NE(code, ReadError::None);
            }
            // A seek past the end leaves the reader at the end.
            int64_t at = c.want < 0 ? size : c.want;
            EXPECT_EQ(reader.position(), at);
            Bytes rest = ReadAllOk(reader, 4093);
            EXPECT_TRUE(rest == Bytes(payload.data.begin() + at, payload.data.end()))
                << FirstDifference(rest, Bytes(payload.data.begin() + at, payload.data.end()));
        }
    }
}

// A random script of reads and seeks against a model of the position rules,
// for every method, with and without a keystream.
TEST(EntryReaderTest, RandomReadsAndSeeksMatchTheData) {
    const Bytes data = TextBytes(150000);
    for (Method method : kMethods) {
        for (bool keyed : {false, true}) {
            SCOPED_TRACE(std::string(MethodName(method)) + (keyed ? ", keyed" : ""));
            Bytes stored = Compress(method, data);
            if (keyed) Encrypt(&stored);
            FakeArchive archive(method, stored, static_cast<uint32_t>(data.size()), 4096);
            MemorySource source(archive.bytes);
            KeystreamLog log;
            EntryReader reader(source, archive.layout,
                               keyed ? std::make_unique<CounterKeystream>(&log) : nullptr);
            ASSERT_TRUE(reader.Open().ok());
            EXPECT_EQ(reader.keyed(), keyed);
            std::mt19937 random(11);
            const int64_t size = static_cast<int64_t>(data.size());
            int64_t position = 0;
            for (int step = 0; step < 80; ++step) {
                SCOPED_TRACE("step " + std::to_string(step));
                ReadError code = ReadError::None;
                if (random() % 2) {
                    int count = static_cast<int>(1 + random() % 20000);
                    Bytes buf(static_cast<size_t>(count));
                    int n = reader.Read(buf.data(), count, true, &code);
                    int64_t want = std::min<int64_t>(count, size - position);
                    ASSERT_EQ(n, want);
                    ASSERT_TRUE(std::equal(buf.begin(), buf.begin() + n, data.begin() + position));
                    position += n;
                } else {
                    int mode = static_cast<int>(random() % 3);
                    int64_t base = mode == 0 ? 0 : mode == 1 ? position : size;
                    int64_t offset = static_cast<int64_t>(random() % (size + 2000)) - 1000 - base;
                    int64_t target = base + offset;
                    int64_t want;
                    if (method == Method::Stored) {
                        want = (target < 0 || target > size) ? -1 : target;
                    } else {
                        want = target > size ? -1 : std::max<int64_t>(target, 0);
                    }
                    ASSERT_EQ(reader.Seek(offset, mode, true, &code), want);
                    if (want >= 0) {
                        position = want;
                    } else if (method != Method::Stored) {
                        position = size;
                    }
                }
                ASSERT_EQ(reader.position(), position);
            }
            if (keyed) {
                EXPECT_GT(log.restarts, 0);
            }
        }
    }
}

TEST(EntryReaderTest, KeystreamDecryptsWhenAskedAndRestartsOnSeeks) {
    const Bytes data = TextBytes(50000);
    for (Method method : kMethods) {
        SCOPED_TRACE(MethodName(method));
        Bytes stored = Compress(method, data);
        Encrypt(&stored);
        FakeArchive archive(method, stored, static_cast<uint32_t>(data.size()), 1000);
        MemorySource source(archive.bytes);
        KeystreamLog log;
        EntryReader reader(source, archive.layout, std::make_unique<CounterKeystream>(&log));
        ASSERT_TRUE(reader.Open().ok());
        EXPECT_TRUE(reader.keyed());
        EXPECT_EQ(ReadAllOk(reader, 777), data);
        EXPECT_EQ(log.applied, archive.storedBytes.size());

        // Back to the start: the keystream starts over and lines up again.
        ReadError code = ReadError::None;
        int restarts = log.restarts;
        ASSERT_EQ(reader.Seek(0, 0, true, &code), 0);
        EXPECT_EQ(log.restarts, restarts + 1);
        EXPECT_EQ(ReadAllOk(reader, 4096), data);

        // Into the middle: a stored entry skips the keystream to the byte the
        // next read gets, a compressed one decrypts what it expands and drops.
        ASSERT_EQ(reader.Seek(12345, 0, true, &code), 12345);
        Bytes rest = ReadAllOk(reader, 4096);
        EXPECT_TRUE(rest == Bytes(data.begin() + 12345, data.end()));
        if (method == Method::Stored) {
            EXPECT_EQ(log.skipped, 12345u);
        }
    }
}

TEST(EntryReaderTest, ReadsWithoutDecryptingDeliverTheStoredBytes) {
    const Bytes data = RandomBytes(3000, 6);
    Bytes stored = data;
    Encrypt(&stored);
    FakeArchive archive(Method::Stored, stored, 3000);
    MemorySource source(archive.bytes);
    KeystreamLog log;
    EntryReader reader(source, archive.layout, std::make_unique<CounterKeystream>(&log));
    ASSERT_TRUE(reader.Open().ok());
    Bytes buf(1000);
    ReadError code = ReadError::None;
    ASSERT_EQ(reader.Read(buf.data(), 1000, true, &code), 1000);
    EXPECT_EQ(buf, Bytes(data.begin(), data.begin() + 1000));
    ASSERT_EQ(reader.Read(buf.data(), 1000, false, &code), 1000);
    EXPECT_EQ(buf, Bytes(stored.begin() + 1000, stored.begin() + 2000));
    EXPECT_EQ(log.applied, 1000u);

    // Without a keystream the flag changes nothing.
    MemorySource plainSource(archive.bytes);
    EntryReader plain(plainSource, archive.layout, nullptr);
    ASSERT_TRUE(plain.Open().ok());
    EXPECT_EQ(ReadAllOk(plain, 999, true), stored);
}

// The keystream runs over the stored bytes in order: a read that does not
// decrypt (no password stored at the time) must not shift it against the
// bytes that later reads decrypt. A seek lines it up again already.
TEST(EntryReaderTest, KeystreamStaysInLineAcrossReadsThatDoNotDecrypt) {
    const Bytes data = RandomBytes(3000, 8);
    Bytes stored = data;
    Encrypt(&stored);
    FakeArchive archive(Method::Stored, stored, 3000);
    MemorySource source(archive.bytes);
    KeystreamLog log;
    EntryReader reader(source, archive.layout, std::make_unique<CounterKeystream>(&log));
    ASSERT_TRUE(reader.Open().ok());
    Bytes buf(1000);
    ReadError code = ReadError::None;
    ASSERT_EQ(reader.Read(buf.data(), 1000, true, &code), 1000);
    ASSERT_EQ(reader.Read(buf.data(), 1000, false, &code), 1000);
    ASSERT_EQ(reader.Read(buf.data(), 1000, true, &code), 1000);
    EXPECT_EQ(buf, Bytes(data.begin() + 2000, data.end())) << "decrypted with the keystream of bytes 1000..1999";

    ASSERT_EQ(reader.Seek(2000, 0, true, &code), 2000);
    ASSERT_EQ(reader.Read(buf.data(), 1000, true, &code), 1000);
    EXPECT_EQ(buf, Bytes(data.begin() + 2000, data.end()));
}

struct DamageCase {
    const char *name;
    Method method;
    Bytes stored;
    uint32_t uncompressedSize;
    uint32_t storedSize;     // as the layout says
    size_t archiveCut;       // bytes of the archive file left after the entry's start
    ReadError wantCode;
    const Bytes *original;   // what the stored bytes expand from, if anything
    size_t wantDelivered;    // bytes that reads in blocks of 1 deliver before the failure
};

Bytes WithAdler32(Bytes deflated, const Bytes &data) {
    uLong adler = adler32(adler32(0, nullptr, 0), data.data(), static_cast<uInt>(data.size()));
    for (int shift : {24, 16, 8, 0}) deflated.push_back(static_cast<uint8_t>(adler >> shift));
    return deflated;
}

TEST(EntryReaderTest, DamageGivesTheCodeOfItsKind) {
    const Bytes data = RandomBytes(65543, 9);
    const Bytes small = TextBytes(1000);
    const Bytes deflated = RawDeflate(data);
    const Bytes lzma = LzmaWithoutSize(data);
    const Bytes smallLzma = LzmaWithoutSize(small);
    Bytes badRangeCoder = smallLzma;
    badRangeCoder[5] = 0x80;  // the range coder's first byte is always 0
    const uint32_t size = static_cast<uint32_t>(data.size());
    const auto whole = [](const Bytes &b) { return static_cast<uint32_t>(b.size()); };
    const size_t all = SIZE_MAX;

    const DamageCase cases[] = {
        {"deflate block of the reserved type", Method::Deflate, {0x07, 0x00, 0x00, 0x00}, 100, 4, all,
         ReadError::CorruptDeflate, nullptr, 0},
        {"deflate stored block with a bad length check", Method::Deflate,
         {0x01, 0x05, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5}, 5, 10, all, ReadError::CorruptDeflate, nullptr, 0},
        {"deflate cut short by its stored size", Method::Deflate, deflated, size, whole(deflated) / 2, all,
         ReadError::EndsEarly, &data, 0},
        {"deflate with no stored bytes", Method::Deflate, {}, 10, 0, all, ReadError::EndsEarly, nullptr, 0},
        {"lzma cut short by its stored size", Method::Lzma, lzma, size, whole(lzma) / 2, all, ReadError::EndsEarly,
         &data, 0},
        {"lzma ending early", Method::Lzma, smallLzma, 2000, whole(smallLzma), all, ReadError::EndsEarly, &small,
         small.size()},
        {"lzma header only", Method::Lzma, smallLzma, 1000, 5, all, ReadError::EndsEarly, nullptr, 0},
        {"lzma shorter than its header", Method::Lzma, smallLzma, 1000, 3, all, ReadError::EndsEarly, nullptr, 0},
        {"lzma with no stored bytes", Method::Lzma, {}, 1000, 0, all, ReadError::EndsEarly, nullptr, 0},
        {"lzma range coder not starting at 0", Method::Lzma, badRangeCoder, 1000, whole(badRangeCoder), all,
         ReadError::CorruptLzma, nullptr, 0},
        // The archive file ends before the entry's stored bytes do.
        {"stored past the end of the archive", Method::Stored, data, size, size, 40000, ReadError::EndsEarly, &data, 40000},
        {"stored starting past the end of the archive", Method::Stored, data, size, size, 0, ReadError::EndsEarly, &data, 0},
        {"deflate past the end of the archive", Method::Deflate, deflated, size, whole(deflated),
         deflated.size() / 2, ReadError::EndsEarly, &data, 0},
        {"lzma past the end of the archive", Method::Lzma, lzma, size, whole(lzma), lzma.size() / 2, ReadError::EndsEarly,
         &data, 0},
    };
    for (const DamageCase &c : cases) {
        for (int blockSize : {1, 4096, 1 << 20}) {
            SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(blockSize));
            FakeArchive archive(c.method, c.stored, c.uncompressedSize, 4096);
            archive.layout.storedSize = c.storedSize;
            if (c.archiveCut != all) archive.bytes.resize(kLeadSize + c.archiveCut);
            MemorySource source(archive.bytes);
            EntryReader reader(source, archive.layout, nullptr);
            ASSERT_TRUE(reader.Open().ok());
            ReadError code = ReadError::None;
            Bytes got = ReadAll(reader, blockSize, true, &code);
            EXPECT_EQ(code, c.wantCode);
            // Whatever came before the failure is the entry's data.
            if (c.original) {
                ASSERT_LE(got.size(), c.original->size());
                EXPECT_TRUE(std::equal(got.begin(), got.end(), c.original->begin()));
            }
            // Every byte that expands is delivered before the failure,
            // however the reads are cut.
            EXPECT_GE(got.size(), c.wantDelivered);
        }
    }
}

// Data cut short part way: one large read delivers every byte that expands,
// as byte-by-byte reads do, and only the read after it fails.
TEST(EntryReaderTest, DataCutShortIsDeliveredUpToTheCutWhateverTheReadSize) {
    const Bytes data = TextBytes(200000);
    for (Method method : {Method::Deflate, Method::Lzma}) {
        const Bytes stored = method == Method::Deflate ? RawDeflate(data) : LzmaWithoutSize(data);
        SCOPED_TRACE(method == Method::Deflate ? "deflate" : "lzma");
        Bytes byByte;
        for (int blockSize : {1, 1 << 20}) {
            FakeArchive archive(method, stored, static_cast<uint32_t>(data.size()), 4096);
            archive.layout.storedSize = static_cast<uint32_t>(stored.size() / 2);
            MemorySource source(archive.bytes);
            EntryReader reader(source, archive.layout, nullptr);
            ASSERT_TRUE(reader.Open().ok());
            ReadError code = ReadError::None;
            Bytes got = ReadAll(reader, blockSize, true, &code);
            EXPECT_EQ(code, ReadError::EndsEarly);
            ASSERT_GT(got.size(), 0u);
            EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
            if (blockSize == 1) {
                byByte = got;
            } else {
                EXPECT_EQ(got.size(), byByte.size());
            }
        }
    }
}

// Damaged data in an entry the archive marks as encrypted is most likely
// deciphered with the wrong password, and says so; each failure has its text.
TEST(EntryReaderTest, FailuresOfEncryptedEntriesAskForThePassword) {
    FakeArchive archive(Method::Deflate, {0x07, 0x00, 0x00, 0x00}, 100);
    archive.layout.encrypted = true;
    MemorySource source(archive.bytes);
    EntryReader reader(source, archive.layout, nullptr);
    ASSERT_TRUE(reader.Open().ok());
    ReadError code = ReadError::None;
    ReadAll(reader, 100, true, &code);
    EXPECT_EQ(code, ReadError::WrongPassword);

    const std::pair<ReadError, const char *> messages[] = {
        {ReadError::CorruptDeflate, "corrupt deflate data"},
        {ReadError::CorruptLzma, "corrupt LZMA data"},
        {ReadError::EndsEarly, "entry data ends early"},
        {ReadError::WrongPassword, "wrong password?"},
    };
    for (const auto &[error, text] : messages) EXPECT_STREQ(ReadErrorMessage(error), text);
    EXPECT_EQ(ReadErrorMessage(ReadError::None), nullptr);
}

// Sizes past 4 GiB: an entry's positions run on in 64 bits.
TEST(EntryReaderTest, StoredEntryLargerThan4GiBSeeksIn64Bits) {
    class Endless final : public StreamSource {
    public:
        long Read(void *buf, size_t n) override {
            std::memset(buf, static_cast<int>(position_ & 0xFF), n);
            position_ += static_cast<int64_t>(n);
            return static_cast<long>(n);
        }
        int64_t Seek(int64_t pos) override { return position_ = pos; }

    private:
        int64_t position_ = 0;
    } source;
    EntryLayout layout;
    layout.method = Method::Stored;
    layout.dataOffset = 256;
    layout.uncompressedSize = layout.storedSize = (5ull << 30) + 7;
    EntryReader reader(source, layout, nullptr);
    ASSERT_TRUE(reader.Open().ok());
    ReadError code = ReadError::None;
    const int64_t far = (5ll << 30) + 3;
    EXPECT_EQ(reader.Seek(0, 2, true, &code), (5ll << 30) + 7);
    EXPECT_EQ(reader.Seek(far, 0, true, &code), far);
    uint8_t buf[8];
    EXPECT_EQ(reader.Read(buf, 8, true, &code), 4);
    EXPECT_EQ(buf[0], static_cast<uint8_t>((256 + far) & 0xFF));
}

// An entry whose stored bytes run on after the end of its deflate stream
// (padding, or a record that overstates the stored size) still delivers all
// of its bytes: they are all there before the stream ends.
TEST(EntryReaderTest, DeflateStreamFollowedByMoreStoredBytesReadsWhole) {
    const Bytes data = TextBytes(5000);
    for (const Bytes &after : {Bytes{0}, Bytes(4, 0), Bytes(64, 0x5A)}) {
        for (int blockSize : {1, 4096, 5000}) {
            SCOPED_TRACE(std::to_string(after.size()) + " bytes after the stream, blocks of " +
                         std::to_string(blockSize));
            Bytes stored = RawDeflate(data);
            stored.insert(stored.end(), after.begin(), after.end());
            FakeArchive archive(Method::Deflate, stored, 5000);
            MemorySource source(archive.bytes);
            EntryReader reader(source, archive.layout, nullptr);
            ASSERT_TRUE(reader.Open().ok());
            ReadError code = ReadError::None;
            Bytes got = ReadAll(reader, blockSize, true, &code);
            EXPECT_EQ(code, ReadError::None);
            EXPECT_EQ(got.size(), data.size());
        }
    }
}

// A deflate stream that ends before the entry's size fails the read that
// needs more with ReadError::EndsEarly, whatever stored bytes follow the stream, and
// every byte the stream holds is delivered before that.
TEST(EntryReaderTest, DeflateStreamEndingBeforeTheEntryGivesEarlyEnd) {
    const Bytes small = TextBytes(1000);
    const Bytes deflated = RawDeflate(small);
    const Bytes withChecksum = WithAdler32(deflated, small);
    const Bytes withJunk = WithAdler32(deflated, Bytes(1, 0));
    struct Case {
        const char *name;
        const Bytes *stored;
    };
    for (const Case &c : {Case{"nothing after the stream", &deflated},
                          Case{"junk after the stream", &withJunk},
                          Case{"the stream's checksum after it", &withChecksum}}) {
        for (int blockSize : {1, 4096}) {
            SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(blockSize));
            FakeArchive archive(Method::Deflate, *c.stored, 2000);
            MemorySource source(archive.bytes);
            EntryReader reader(source, archive.layout, nullptr);
            ASSERT_TRUE(reader.Open().ok());
            ReadError code = ReadError::None;
            Bytes got = ReadAll(reader, blockSize, true, &code);
            EXPECT_EQ(code, ReadError::EndsEarly);
            EXPECT_EQ(got, small);
        }
    }
}

// For the helpers that death tests run in a child process: says on stderr
// (which the test shows when it fails) what went wrong, and returns 1.
int ChildFailure(const std::string &what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    return 1;
}

// The outcome a read that must fail as corrupt LZMA data had instead.
int ExpectBadData(int n, ReadError code) {
    if (n == -1 && code == ReadError::CorruptLzma) return 0;
    return ChildFailure("the read gave " + std::to_string(n) + " with code " +
                        std::to_string(static_cast<int>(code)) + ", not -1 as corrupt LZMA data");
}

// Runs one read of an LZMA entry whose properties byte is out of range, in a
// child process under a time limit. Returns 0 when the read fails as corrupt LZMA data.
int ReadWithBadLzmaProperties(uint8_t properties) {
    alarm(2);  // a sound read fails at once
    Bytes stored = LzmaWithoutSize(TextBytes(1000));
    stored[0] = properties;
    FakeArchive archive(Method::Lzma, stored, 1000);
    MemorySource source(archive.bytes);
    EntryReader reader(source, archive.layout, nullptr);
    if (!reader.Open().ok()) return ChildFailure("the entry does not open");
    uint8_t buf[100];
    ReadError code = ReadError::None;
    int n = reader.Read(buf, sizeof buf, true, &code);
    return ExpectBadData(n, code);
}

// The same for an encrypted LZMA entry read while no password is stored:
// the expander gets the encrypted header.
int ReadEncryptedLzmaWithoutDecrypting() {
    alarm(2);
    Bytes stored = LzmaWithoutSize(TextBytes(1000));
    Encrypt(&stored);  // the properties byte becomes 0x50: lc 8, lp 3, pb 1
    FakeArchive archive(Method::Lzma, stored, 1000);
    MemorySource source(archive.bytes);
    KeystreamLog log;
    EntryReader reader(source, archive.layout, std::make_unique<CounterKeystream>(&log));
    if (!reader.Open().ok()) return ChildFailure("the entry does not open");
    uint8_t buf[100];
    ReadError code = ReadError::None;
    int n = reader.Read(buf, sizeof buf, false, &code);
    return ExpectBadData(n, code);
}

TEST(EntryReaderDeathTest, LzmaPropertiesOutOfRangeFailTheRead) {
    // 225 and up do not encode lc/lp/pb at all; 13 is lc 4 with lp 1, more
    // literal context than LZMA allows.
    for (uint8_t properties : {uint8_t{225}, uint8_t{0xFF}, uint8_t{13}}) {
        SCOPED_TRACE(static_cast<int>(properties));
        EXPECT_EXIT(std::_Exit(ReadWithBadLzmaProperties(properties)), ::testing::ExitedWithCode(0), "")
            << "the read spins for ever instead of failing";
    }
    EXPECT_EXIT(std::_Exit(ReadEncryptedLzmaWithoutDecrypting()), ::testing::ExitedWithCode(0), "")
        << "reading an encrypted LZMA entry without its password spins for ever";
}

// Seeks by offsets near the limits of a 64-bit position, in a child process
// so that the undefined-behaviour sanitizer stops that child alone. Returns
// 0 when each seek fails and a compressed entry is left at its end.
int SeekByHugeOffsets(Method method) {
    Bytes data = TextBytes(5000);
    FakeArchive archive(method, Compress(method, data), 5000);
    MemorySource source(archive.bytes);
    EntryReader reader(source, archive.layout, nullptr);
    if (!reader.Open().ok()) return ChildFailure("the entry does not open");
    uint8_t buf[10];
    ReadError code = ReadError::None;
    if (reader.Read(buf, sizeof buf, true, &code) != 10) return ChildFailure("the first 10 bytes do not read");
    if (reader.Seek(INT64_MAX, 1, true, &code) != -1) {
        return ChildFailure("a seek by INT64_MAX from the current position succeeds");
    }
    if (reader.Seek(INT64_MAX - 3, 2, true, &code) != -1) {
        return ChildFailure("a seek by INT64_MAX - 3 from the end succeeds");
    }
    if (method != Method::Stored && reader.position() != 5000) {
        return ChildFailure("the position after the failed seeks is " + std::to_string(reader.position()) +
                            ", not the entry's end");
    }
    return 0;
}

TEST(EntryReaderDeathTest, HugeSeekOffsetsFail) {
    for (Method method : kMethods) {
        SCOPED_TRACE(MethodName(method));
        EXPECT_EXIT(std::_Exit(SeekByHugeOffsets(method)), ::testing::ExitedWithCode(0), "")
            << "the seek target overflows";
    }
}

}  // namespace
}  // namespace bootnest::archivefs
