// crap_writer_test.cpp -- CRAP entries and archives as the writer lays them
// out, read back by the file system's own walk and an independent decoder;
// in-place encryption over both layouts and over damaged archives.
#include "miniarc/crap_writer.h"

#include <zlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crapvfs/rc4.h"
#include "miniarc/crypt_archive.h"

namespace bootnest::miniarc {
namespace {

using Bytes = std::vector<uint8_t>;

// Bytes of the string without a terminator.
Bytes Text(const std::string &s) { return Bytes(s.begin(), s.end()); }

// A drive prefix such as "C:" is removed, and then at most one leading slash, so "//x" keeps one
// slash and "C:x" becomes "x". Backslashes stay as they are, and an empty name stays empty.
TEST(CrapWriter, NamesLoseADriveAndOneLeadingSlash) {
    struct Case {
        const char *in, *out;
    } cases[] = {{"C:/dir/file.txt", "dir/file.txt"}, {"/abs/x", "abs/x"}, {"//x", "/x"},
                 {"C:x", "x"},   {"a\\b", "a\\b"},   {"plain", "plain"}, {"", ""}};
    for (const Case &c : cases) EXPECT_EQ(NormaliseEntryName(c.in), c.out) << c.in;
}

// The file-size field takes up to eleven decimal nines and rejects 100000000000, so sizes past 4
// GiB fit.
TEST(CrapWriter, FieldLimitsHoldSixtyFourBitSizes) {
    EXPECT_TRUE(FitsCrapField(5368709120LL, crapvfs::file_field::kFileSize));  // 5 GiB
    EXPECT_TRUE(FitsCrapField(99999999999LL, crapvfs::file_field::kFileSize));
    EXPECT_FALSE(FitsCrapField(100000000000LL, crapvfs::file_field::kFileSize));
}

// One deflated, keyed, core entry is written, and its record must survive encode followed by
// decode. storedSize must equal the bytes actually written to out and fileSize the input length,
// while dataOffset comes from the spec and not from where out was written.
TEST(CrapWriter, EntryRecordCarriesSizesFlagsAndOffset) {
    Bytes data = Text("hello hello hello hello hello");
    MemoryReader in(data);
    MemoryWriter out;
    CrapEntrySpec spec;
    spec.name = "dir/h.txt";
    spec.codec = Codec::Deflate;
    spec.key = "pw";
    spec.core = true;
    spec.mtime = 1234567890;
    spec.dataOffset = 4096;
    // The Result is true on success; message() holds the error text otherwise.
    Result<crapvfs::FileRecord> record = WriteCrapEntry(in, out, spec);
    ASSERT_TRUE(record) << record.message();
    uint8_t raw[crapvfs::kRecordSize];
    crapvfs::EncodeFileRecord(*record, raw);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(raw), 6), "FILEZL");
    crapvfs::FileRecord back = crapvfs::DecodeFileRecord(raw);
    EXPECT_EQ(back.name, "dir/h.txt");
    EXPECT_EQ(back.fileSize, static_cast<int64_t>(data.size()));
    EXPECT_EQ(back.storedSize, static_cast<int64_t>(out.bytes.size()));
    EXPECT_EQ(back.mtime, 1234567890);
    EXPECT_TRUE(back.core);
    EXPECT_TRUE(back.encrypted);
    EXPECT_EQ(back.dataOffset, 4096);
}

// One entry for the test archive. Its codec and core flag go straight into the entry spec.
struct Source {
    std::string name;
    Bytes data;
    Codec codec;
    bool core;
};

// Five entries in a fixed order: store, deflate, a core entry, an empty deflated entry, and LZMA.
// ExpectSources compares by index, so the order is part of the check. The 70000-byte buffer uses
// (i*7) ^ (i>>5), which is not a short repeat.
std::vector<Source> Sources() {
    Bytes big(70000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>((i * 7) ^ (i >> 5));
    return {{"a.txt", Text("first entry"), Codec::Store, false},
            {"lib/b.bin", big, Codec::Deflate, false},
            {"core.tcl", Text("set core 1"), Codec::Store, true},
            {"empty", Bytes{}, Codec::Deflate, false},
            {"c.lz", big, Codec::Lzma, false}};
}

// Writes the sources after a host prefix in the given layout.
Bytes BuildArchive(bool contiguous, const std::string &prefix = "HOST-EXECUTABLE") {
    // The prefix goes first, so entry offsets are measured with a host in front; the default
    // prefix is 15 bytes.
    MemoryWriter out;
    EXPECT_TRUE(out.Write(prefix.data(), prefix.size()));
    // contiguous chooses the layout; the end record read back must report the same choice.
    CrapArchiveWriter writer(out, contiguous);
    for (const Source &source : Sources()) {
        MemoryReader in(source.data);
        CrapEntrySpec spec;
        spec.name = source.name;
        spec.codec = source.codec;
        spec.core = source.core;
        Result<crapvfs::FileRecord> added = writer.Add(in, spec);
        EXPECT_TRUE(added) << added.message();
    }
    // The text given to Finish is stored as the end record's password; the walk test reads
    // "pwtext" back.
    EXPECT_TRUE(writer.Finish("pwtext"));
    return out.bytes;
}

// Only method 'Z' is inflated, as raw deflate (windowBits -15) in a single Z_FINISH call into a
// buffer of fileSize bytes; every other method returns the stored bytes as they are.
Bytes Expand(const crapvfs::FileRecord &record, Bytes stored) {
    if (record.method != 'Z') return stored;
    Bytes out(static_cast<size_t>(record.fileSize));
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = stored.data();
    z.avail_in = static_cast<uInt>(stored.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return out;
}

// Reads every entry through the file system's walk; decrypts with key.
std::vector<std::pair<crapvfs::FileRecord, Bytes>> ReadBack(const Bytes &archive,
                                                            const std::string &key = "") {
    // Each entry's stored bytes are sliced from the archive at the walked data offset. Encrypted
    // entries are decrypted with a newly keyed state, so every entry's keystream starts from its
    // first byte. Entries are kept in walk order.
    MemorySource source(archive);
    std::vector<std::pair<crapvfs::FileRecord, Bytes>> entries;
    // nullptr skips the end record; returning Ok keeps the walk going.
    Status walked = crapvfs::WalkArchive(source, nullptr, [&](const crapvfs::WalkedRecord &w) {
        Bytes stored(archive.begin() + w.dataOffset,
                     archive.begin() + w.dataOffset + w.record.storedSize);
        if (w.record.encrypted) {
            crapvfs::Rc4State state;
            crapvfs::Rc4KeySchedule(reinterpret_cast<const uint8_t *>(key.data()), key.size(), &state);
            crapvfs::Rc4Crypt(&state, stored.data(), static_cast<long>(stored.size()));
        }
        entries.emplace_back(w.record, stored);
        return Status::Ok();
    });
    EXPECT_TRUE(walked) << walked.message();
    return entries;
}

// Name and method letter are checked for every entry, and contents for all but LZMA, which Expand
// does not decode.
void ExpectSources(const std::vector<std::pair<crapvfs::FileRecord, Bytes>> &entries) {
    std::vector<Source> sources = Sources();
    ASSERT_EQ(entries.size(), sources.size());
    for (size_t i = 0; i < sources.size(); ++i) {
        EXPECT_EQ(entries[i].first.name, sources[i].name);
        EXPECT_EQ(entries[i].first.method, MethodLetter(sources[i].codec));
        if (sources[i].codec != Codec::Lzma) {
            EXPECT_EQ(Expand(entries[i].first, entries[i].second), sources[i].data) << sources[i].name;
        }
    }
}

// For each layout, a first walk only fills the end record so the layout flag and password can be
// checked; ReadBack then checks the contents.
TEST(CrapArchive, BothLayoutsReadBackThroughTheWalk) {
    for (bool contiguous : {false, true}) {
        Bytes archive = BuildArchive(contiguous);
        MemorySource source(archive);
        crapvfs::EndRecord end;
        ASSERT_TRUE(crapvfs::WalkArchive(source, &end, [](const crapvfs::WalkedRecord &) {
            return Status::Ok();
        }));
        EXPECT_EQ(end.contiguous, contiguous);
        EXPECT_EQ(end.password, "pwtext");
        ExpectSources(ReadBack(archive));
    }
}

// Entry b is added deflated and dropped, then the same bytes are added again as stored. The
// archive must hold exactly two entries, the second with method '0' and b's bytes. Trimming to
// Tell() discards any bytes the buffer holds past the writer's final position.
TEST(CrapArchive, DropLastTakesAnEntryBackInBothLayouts) {
    for (bool contiguous : {false, true}) {
        MemoryWriter out;
        CrapArchiveWriter writer(out, contiguous);
        Bytes first = Text("kept"), second = Text("taken back, then stored");
        MemoryReader a(first), b(second), c(second);
        CrapEntrySpec spec;
        spec.name = "a";
        ASSERT_TRUE(writer.Add(a, spec));
        spec.name = "b";
        spec.codec = Codec::Deflate;
        ASSERT_TRUE(writer.Add(b, spec));
        ASSERT_TRUE(writer.DropLast());
        spec.codec = Codec::Store;
        ASSERT_TRUE(writer.Add(c, spec));
        ASSERT_TRUE(writer.Finish(""));
        out.bytes.resize(static_cast<size_t>(out.Tell()));
        auto entries = ReadBack(out.bytes);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[1].first.method, '0');
        EXPECT_EQ(entries[1].second, second);
    }
}

// Finish with no entries must fail.
TEST(CrapArchive, AnEmptyArchiveIsRefused) {
    MemoryWriter out;
    CrapArchiveWriter writer(out, false);
    EXPECT_FALSE(writer.Finish(""));
}

// An archive file in memory for in-place encryption; with failAt >= 0
// writes at or after that position fail.
class MemoryArchiveFile final : public ArchiveFile {
public:
    // A failAt of -1 turns failures off; otherwise any write whose end, pos + n, passes failAt
    // fails with the disk-full message.
    explicit MemoryArchiveFile(Bytes bytes, int64_t failAt = -1)
        : bytes(std::move(bytes)), failAt_(failAt) {}
    int64_t Size() override { return static_cast<int64_t>(bytes.size()); }
    // Reads go to the current bytes, so they see earlier writes.
    long ReadAt(int64_t pos, void *buf, size_t n) override {
        return MemorySource(bytes).ReadAt(pos, buf, n);
    }
    Status WriteAt(int64_t pos, const void *buf, size_t n) override {
        if (failAt_ >= 0 && pos + static_cast<int64_t>(n) > failAt_) {
            return MakeError("error writing \"memory\": no space left on device");
        }
        // In-place encryption may only overwrite, never grow the file.
        EXPECT_LE(pos + static_cast<int64_t>(n), Size()) << "write past the end";
        std::memcpy(bytes.data() + pos, buf, n);
        return Status::Ok();
    }
    Bytes bytes;

private:
    int64_t failAt_;
};

// A 70-character password text is given, and the end record must hold 64 'T's, so it is cut to its
// first 64 characters. Every entry but core.tcl must be flagged encrypted, the size must not
// change, and reading back with "key" must give the sources.
TEST(CryptArchive, EncryptsEveryNonCoreEntryInBothLayouts) {
    for (bool contiguous : {false, true}) {
        Bytes plain = BuildArchive(contiguous);
        MemoryArchiveFile file(plain);
        std::string text(70, 'T');
        ASSERT_TRUE(EncryptArchive(file, "key", text));
        ASSERT_EQ(file.bytes.size(), plain.size());
        auto entries = ReadBack(file.bytes, "key");
        ExpectSources(entries);
        for (const auto &entry : entries) {
            EXPECT_EQ(entry.first.encrypted, entry.first.name != "core.tcl") << entry.first.name;
        }
        crapvfs::EndRecord end = crapvfs::DecodeEndRecord(file.bytes.data() + file.bytes.size() - 256);
        EXPECT_EQ(end.password, std::string(64, 'T'));

        // A second run leaves encrypted entries alone rather than undo them.
        Bytes once = file.bytes;
        // RC4 applied twice would restore the plaintext, so equal bytes show that entries already
        // flagged encrypted are skipped.
        ASSERT_TRUE(EncryptArchive(file, "key", text));
        EXPECT_EQ(file.bytes, once);
    }
}

// Each case damages a copy of a valid plain archive. EncryptArchive must fail with that exact
// message and leave every byte as it was, so all checks have to finish before the first write.
TEST(CryptArchive, DamagedArchivesFailUntouched) {
    Bytes good = BuildArchive(false);
    // The end record is taken to be the last 256 bytes.
    const size_t endPos = good.size() - 256;
    struct Case {
        const char *what;
        std::function<void(Bytes &)> damage;
        const char *message;
    } cases[] = {
        {"no end record", [](Bytes &b) { b.back() ^= 1, b[b.size() - 256] = 'X'; },
         "bad end of central directory record"},
        {"short file", [](Bytes &b) { b.resize(100); }, "bad end of central directory record"},
        {"first offset at garbage",
         [&](Bytes &b) { std::memcpy(b.data() + endPos + 6, "3\0", 2); }, "bad central file record"},
        {"first offset past the end",
         [&](Bytes &b) { std::memcpy(b.data() + endPos + 6, "99999999\0", 9); },
         "bad central file record"},
        {"stored size past the end",
         [&](Bytes &b) {
             // 15 bytes of "HOST-EXECUTABLE", 256 bytes for the first record, and the 11 stored
             // bytes of "first entry" put this offset at the second record in the non-contiguous
             // layout.
             size_t second = 15 + 256 + 11;  // after the host and the first entry
             // A large decimal size with a NUL makes this entry's data run past the end of the
             // file.
             std::memcpy(b.data() + second + 146, "99999999\0", 9);
         },
         "truncated archive"},
        {"negative stored size",
         [&](Bytes &b) { std::memcpy(b.data() + 15 + 146, "-5\0", 3); }, "bad central file record"},
        {"record magic broken", [&](Bytes &b) { b[15 + 256 + 11] = 'X'; }, "bad central file record"},
    };
    for (const Case &c : cases) {
        Bytes damaged = good;
        c.damage(damaged);
        MemoryArchiveFile file(damaged);
        Status status = EncryptArchive(file, "key", "t");
        // ASSERT stops at the first case that did not fail; the message is then compared exactly.
        ASSERT_FALSE(status) << c.what;
        EXPECT_EQ(status.message(), c.message) << c.what;
        EXPECT_EQ(file.bytes, damaged) << c.what << ": the archive was changed";
    }
}

// In the contiguous layout, the first record's data offset is set to the position of the records
// themselves, so its data would cover the directory. Encryption must refuse with "bad central file
// record" and change nothing.
TEST(CryptArchive, ContiguousDataOverlappingTheDirectoryIsRefused) {
    Bytes archive = BuildArchive(true);
    MemorySource source(archive);
    crapvfs::EndRecord end;
    ASSERT_TRUE(crapvfs::WalkArchive(source, &end, [](const crapvfs::WalkedRecord &) { return Status::Ok(); }));
    // The first record's data offset moved onto the records themselves.
    std::string offset = std::to_string(end.firstRecordOffset);
    // The NUL ends the decimal text inside the field.
    offset.push_back('\0');
    std::memcpy(archive.data() + end.firstRecordOffset + 172, offset.data(), offset.size());
    MemoryArchiveFile file(archive);
    EXPECT_EQ(EncryptArchive(file, "key", "").message(), "bad central file record");
    EXPECT_EQ(file.bytes, archive);
}

// An empty key must fail without writing. With failAt 100, any write ending past byte 100 fails,
// and the writer's message must come back unchanged.
TEST(CryptArchive, EmptyKeyAndWriteFailures) {
    Bytes archive = BuildArchive(false);
    MemoryArchiveFile file(archive);
    EXPECT_FALSE(EncryptArchive(file, "", "t"));
    EXPECT_EQ(file.bytes, archive);
    MemoryArchiveFile failing(archive, 100);
    EXPECT_EQ(EncryptArchive(failing, "key", "t").message(),
              "error writing \"memory\": no space left on device");
}

}  // namespace
}  // namespace bootnest::miniarc
