// zip_directory_test.cpp -- the ZIP end record, the central directory walk,
// names, DOS times and local headers, on small archives built byte by byte.
#include "zvfs/zip_directory.h"

#include "zvfs/zip_walker.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace bootnest::zvfs {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low byte first, the little-endian order ZIP fields use.
void Put16(Bytes *out, uint32_t value) {
    out->push_back(static_cast<uint8_t>(value));
    out->push_back(static_cast<uint8_t>(value >> 8));
}

// A 32-bit value goes out as its low half, then its high half, so bytes run least significant
// first.
void Put32(Bytes *out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// Appends the bytes of text with no terminator or length.
void PutText(Bytes *out, const std::string &text) { out->insert(out->end(), text.begin(), text.end()); }

// Overwrites a field of the record that begins at recordOffset.
void SetField(Bytes *file, size_t recordOffset, ZipField field, uint32_t value) {
    // Writes field.width bytes little-endian at the field's offset within the record; bits of
    // value above that width are dropped.
    for (size_t k = 0; k < field.width; ++k) {
        (*file)[recordOffset + field.offset + k] = static_cast<uint8_t>(value >> (8 * k));
    }
}

// One member as a test archive holds it.
struct Member {
    // method defaults to stored and flags to zero; Comment returns the member itself so it can be
    // chained inside a braced list of members.
    Member(std::string name, std::string data, uint16_t method = kMethodStored, uint16_t flags = 0)
        : name(std::move(name)), data(std::move(data)), method(method), flags(flags) {}
    Member &Comment(std::string text) {
        comment = std::move(text);
        return *this;
    }

    std::string name;
    std::string data;              // what the member delivers
    uint16_t method;
    uint16_t flags;
    std::string extra;             // local and central extra field
    std::string comment;           // central comment
    bool descriptor = false;       // zero sizes in the local header, a data descriptor after the data
};

// Window bits of -15 give raw deflate with no zlib header or checksum, the form ZIP members hold;
// the buffer is sized by deflateBound, so a single Z_FINISH call must finish the stream.
std::string Deflate(const std::string &data) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    // EXPECT rather than ASSERT, since a fatal assertion cannot return from a function that
    // returns a value.
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Lays out an archive after host: local headers and data, the central
// directory, the end record. Offsets count from the start of the file, or
// from the archive's own start with relativeOffsets.
struct Archive {
    Bytes bytes;
    std::vector<size_t> localOffsets;    // in the file
    std::vector<size_t> centralOffsets;  // in the file
    size_t endOffset = 0;
};

constexpr uint16_t kTime = 0x6B9D;  // 13:28:58
constexpr uint16_t kDate = 0x5A21;  // 2025-01-01

Archive Build(const std::vector<Member> &members, const std::string &host = "",
              bool relativeOffsets = false) {
    Archive archive;
    Bytes &out = archive.bytes;
    PutText(&out, host);
    // base is subtracted from every stored offset, so with relativeOffsets they count from the
    // first byte after host.
    const size_t base = relativeOffsets ? host.size() : 0;
    // Each member's stored body is kept so the central records, written after all local headers,
    // can repeat its size without deflating again.
    std::vector<std::string> stored;
    for (const Member &member : members) {
        stored.push_back(member.method == kMethodDeflated ? Deflate(member.data) : member.data);
        const std::string &body = stored.back();
        // The CRC is taken over the uncompressed data; the compressed size is the body's size and
        // the uncompressed size the data's.
        const uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef *>(member.data.data()), static_cast<uInt>(member.data.size())));
        const uint16_t flags = member.flags | (member.descriptor ? kFlagDataDescriptor : 0);
        archive.localOffsets.push_back(out.size());
        Put32(&out, local_field::kSignature);
        Put16(&out, 20);
        Put16(&out, flags);
        Put16(&out, member.method);
        Put16(&out, kTime);
        Put16(&out, kDate);
        // With a descriptor the local CRC and both sizes are zero, and the real values follow the
        // body.
        Put32(&out, member.descriptor ? 0 : crc);
        Put32(&out, member.descriptor ? 0 : static_cast<uint32_t>(body.size()));
        Put32(&out, member.descriptor ? 0 : static_cast<uint32_t>(member.data.size()));
        Put16(&out, static_cast<uint32_t>(member.name.size()));
        Put16(&out, static_cast<uint32_t>(member.extra.size()));
        PutText(&out, member.name);
        PutText(&out, member.extra);
        PutText(&out, body);
        if (member.descriptor) {
            // The data descriptor: its signature, then CRC, compressed size and uncompressed size,
            // four bytes each.
            Put32(&out, 0x08074b50);
            Put32(&out, crc);
            Put32(&out, static_cast<uint32_t>(body.size()));
            Put32(&out, static_cast<uint32_t>(member.data.size()));
        }
    }
    // The directory begins right after the last member's data; its size and offset go into the end
    // record.
    const size_t directoryStart = out.size();
    for (size_t i = 0; i < members.size(); ++i) {
        const Member &member = members[i];
        archive.centralOffsets.push_back(out.size());
        Put32(&out, central_field::kSignature);
        Put16(&out, 0x031E);
        Put16(&out, 20);
        Put16(&out, member.flags | (member.descriptor ? kFlagDataDescriptor : 0));
        Put16(&out, member.method);
        Put16(&out, kTime);
        Put16(&out, kDate);
        Put32(&out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(member.data.data()),
                                                static_cast<uInt>(member.data.size()))));
        Put32(&out, static_cast<uint32_t>(stored[i].size()));
        Put32(&out, static_cast<uint32_t>(member.data.size()));
        Put16(&out, static_cast<uint32_t>(member.name.size()));
        Put16(&out, static_cast<uint32_t>(member.extra.size()));
        Put16(&out, static_cast<uint32_t>(member.comment.size()));
        // Disk start, internal attributes and external attributes, all zero.
        Put16(&out, 0);
        Put16(&out, 0);
        Put32(&out, 0);
        Put32(&out, static_cast<uint32_t>(archive.localOffsets[i] - base));
        PutText(&out, member.name);
        PutText(&out, member.extra);
        PutText(&out, member.comment);
    }
    // endOffset is an absolute position in the file whatever base is.
    archive.endOffset = out.size();
    Put32(&out, end_field::kSignature);
    // Both disk numbers and the comment length are zero, so the end record is exactly the last
    // end_field::kSize bytes unless a test appends a comment.
    Put16(&out, 0);
    Put16(&out, 0);
    Put16(&out, static_cast<uint32_t>(members.size()));
    Put16(&out, static_cast<uint32_t>(members.size()));
    Put32(&out, static_cast<uint32_t>(archive.endOffset - directoryStart));
    // The directory offset is stored relative to base, like the local offsets.
    Put32(&out, static_cast<uint32_t>(directoryStart - base));
    Put16(&out, 0);
    return archive;
}

struct WalkResult {
    Status status;
    std::vector<CentralRecord> records;
};

// Reads the end record and, only if that succeeds, collects every record the walk visits; the
// visitor always returns Ok, so the status reflects the archive alone.
WalkResult Walk(const Bytes &file) {
    WalkResult result;
    MemorySource source(file);
    Result<ZipEndRecord> end = ReadEndRecord(source);
    if (!end) {
        result.status = end.error();
        return result;
    }
    result.status = WalkCentralDirectory(source, *end, [&](const CentralRecord &record) {
        result.records.push_back(record);
        return Status::Ok();
    });
    return result;
}

std::vector<std::string> Names(const WalkResult &result) {
    std::vector<std::string> names;
    for (const CentralRecord &record : result.records) names.push_back(record.name);
    return names;
}

// Copies from a central record just the fields LocateMemberData takes; encryption is read from the
// central flags.
MemberInfo InfoOf(const CentralRecord &record) {
    MemberInfo info;
    info.localHeaderOffset = record.localHeaderOffset;
    info.method = record.method;
    info.encrypted = (record.flags & kFlagEncrypted) != 0;
    info.compressedSize = record.compressedSize;
    info.uncompressedSize = record.uncompressedSize;
    return info;
}

// What a member's data is, found through its local header and expanded.
Result<std::string> ReadMember(const Bytes &file, const CentralRecord &record) {
    MemorySource source(file);
    Result<MemberData> data = LocateMemberData(source, InfoOf(record));
    if (!data) return data.error();
    // The data must lie inside the file before it is copied, or the iterators below would run past
    // the end.
    if (data->dataOffset + data->compressedSize > static_cast<int64_t>(file.size())) {
        return MakeError("data outside the file");
    }
    std::string body(file.begin() + data->dataOffset, file.begin() + data->dataOffset + data->compressedSize);
    // A stored member is the first uncompressedSize bytes of its compressed span.
    if (data->method == kMethodStored) return body.substr(0, data->uncompressedSize);
    std::string out(data->uncompressedSize, '\0');
    z_stream stream{};
    inflateInit2(&stream, -15);
    stream.next_in = reinterpret_cast<Bytef *>(&body[0]);
    stream.avail_in = static_cast<uInt>(body.size());
    stream.next_out = reinterpret_cast<Bytef *>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    // The output buffer holds the central uncompressed size; any result other than Z_STREAM_END,
    // as when that buffer fills before the stream ends, is an error.
    int rc = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    if (rc != Z_STREAM_END) return MakeError("inflate failed");
    return out;
}

// End record ------------------------------------------------------------

TEST(ReadEndRecordTest, FindsTheRecordInTheLast22Bytes) {
    Archive archive = Build({{"a.txt", "alpha"}, {"b.txt", "beta"}});
    MemorySource source(archive.bytes);
    Result<ZipEndRecord> end = ReadEndRecord(source);
    ASSERT_TRUE(end.ok()) << end.message();
    // position is the end record's offset, and directorySize spans from the first central record
    // up to the end record.
    EXPECT_EQ(end->position, static_cast<int64_t>(archive.endOffset));
    EXPECT_EQ(end->recordCount, 2);
    EXPECT_EQ(end->directorySize, archive.endOffset - archive.centralOffsets[0]);
}

TEST(ReadEndRecordTest, RefusesWhatIsNoPlainEndRecord) {
    const Bytes valid = Build({{"a.txt", "alpha"}}).bytes;
    const size_t end = valid.size() - end_field::kSize;
    struct Case {
        const char *what;
        Bytes bytes;
        const char *message;
    };
    // Each case copies the valid archive and changes one end-record field, so a failure is due to
    // that field alone.
    auto changed = [&](ZipField field, uint32_t value) {
        Bytes bytes = valid;
        SetField(&bytes, end, field, value);
        return bytes;
    };
    // The comment length says 3 but four bytes follow, so the record does not end the file.
    Bytes shortComment = changed(end_field::kCommentLength, 3);
    PutText(&shortComment, "abcd");
    Bytes trailing = valid;
    trailing.push_back(0);
    // A ZIP64 locator directly before the end record (the member's comment
    // stands in for the records a ZIP64 writer puts there).
    Bytes locator =
        Build({Member("a.txt", "alpha").Comment(std::string("PK\x06\x07", 4) + std::string(16, '\0'))}).bytes;
    const Case cases[] = {
        {"empty file", {}, "bad end of central directory record"},
        {"21 bytes", Bytes(valid.end() - 21, valid.end()), "bad end of central directory record"},
        {"a comment longer than its length says", shortComment, "bad end of central directory record"},
        {"a byte after the record", trailing, "bad end of central directory record"},
        {"wrong signature", changed(kSignatureField, 0x06054b51), "bad end of central directory record"},
        {"count 0xFFFF", changed(end_field::kDiskRecords, 0xFFFF), "ZIP64 archives are not supported"},
        {"total 0xFFFF", changed(end_field::kTotalRecords, 0xFFFF), "ZIP64 archives are not supported"},
        {"size 0xFFFFFFFF", changed(end_field::kDirectorySize, 0xFFFFFFFF), "ZIP64 archives are not supported"},
        {"offset 0xFFFFFFFF", changed(end_field::kDirectoryOffset, 0xFFFFFFFF),
         "ZIP64 archives are not supported"},
        {"ZIP64 locator", locator, "ZIP64 archives are not supported"},
        {"directory larger than the file", changed(end_field::kDirectorySize, 100000),
         "truncated central directory"},
    };
    // A stored directory size larger than all bytes before the end record is refused as truncated,
    // not as a bad record.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MemorySource source(c.bytes);
        Result<ZipEndRecord> result = ReadEndRecord(source);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.message(), c.message);
    }
}

TEST(ReadEndRecordTest, AnEndRecordAloneIsAnEmptyArchive) {
    // Build with no members writes only the end record, with counts and sizes zero.
    WalkResult result = Walk(Build({}).bytes);
    EXPECT_TRUE(result.status.ok()) << result.status.message();
    EXPECT_TRUE(result.records.empty());
}

// Central directory walk --------------------------------------------------

TEST(WalkCentralDirectoryTest, ReadsEveryRecordInOrder) {
    Member deflated{"Docs/Guide.TXT", std::string(5000, 'g'), kMethodDeflated};
    deflated.extra = std::string("UT\x05\x00\x01\x00\x00\x00\x00", 9);
    deflated.comment = "a comment";
    // The extra field and comment of the deflated member must leave its name and sizes untouched.
    Archive archive = Build({{"Docs/", ""}, deflated, {"z", "last"}});
    WalkResult result = Walk(archive.bytes);
    ASSERT_TRUE(result.status.ok()) << result.status.message();
    // A trailing slash marks a directory and is stripped from its name, so "Docs/" is reported as
    // "Docs".
    EXPECT_EQ(Names(result), (std::vector<std::string>{"Docs", "Docs/Guide.TXT", "z"}));
    EXPECT_TRUE(result.records[0].isDirectory);
    EXPECT_FALSE(result.records[1].isDirectory);
    const CentralRecord &guide = result.records[1];
    EXPECT_EQ(guide.method, kMethodDeflated);
    EXPECT_EQ(guide.dosTime, kTime);
    EXPECT_EQ(guide.dosDate, kDate);
    EXPECT_EQ(guide.uncompressedSize, 5000u);
    // compressedSize matches a fresh Deflate of the same data with the same settings, which is
    // what Build stored.
    EXPECT_EQ(guide.compressedSize, Deflate(deflated.data).size());
    EXPECT_EQ(guide.crc, crc32(0, reinterpret_cast<const Bytef *>(deflated.data.data()), 5000));
    // With no host, offsets in the file and in the archive agree.
    EXPECT_EQ(guide.localHeaderOffset, archive.localOffsets[1]);
    EXPECT_EQ(result.records[2].localHeaderOffset, archive.localOffsets[2]);
}

TEST(WalkCentralDirectoryTest, AppendedArchivesAreFoundFromTheirEnd) {
    const std::string host = "#!/bin/sh\necho host\n" + std::string(1000, 'x');
    // relative chooses offsets counted from the archive's start rather than the file's; the walk
    // must succeed either way.
    for (bool relative : {false, true}) {
        SCOPED_TRACE(relative ? "offsets from the archive's start" : "offsets from the file's start");
        Archive archive = Build({{"a.txt", "alpha"}, {"b/c.txt", "gamma", kMethodDeflated}}, host, relative);
        WalkResult result = Walk(archive.bytes);
        ASSERT_TRUE(result.status.ok()) << result.status.message();
        ASSERT_EQ(result.records.size(), 2u);
        // The offsets are taken as stored: only absolute ones reach the data.
        Result<std::string> read = ReadMember(archive.bytes, result.records[1]);
        // With relative offsets the member's stored offset points into the host text, where no
        // local signature is, so reading fails as a bad record.
        if (relative) {
            EXPECT_EQ(read.message(), "bad central file record");
        } else {
            EXPECT_EQ(read.value(), "gamma");
        }
    }
}

TEST(WalkCentralDirectoryTest, DamagedDirectoriesAreRefused) {
    const Archive valid = Build({{"a.txt", "alpha"}, Member("b.txt", "beta").Comment("note")});
    const size_t end = valid.endOffset;
    const size_t second = valid.centralOffsets[1];
    struct Case {
        const char *what;
        size_t at;
        ZipField field;
        uint32_t value;
        const char *message;
    };
    // Off by one either way, the stored size no longer matches the records, and both are refused
    // as a bad record.
    const uint32_t directorySize = static_cast<uint32_t>(end - valid.centralOffsets[0]);
    const Case cases[] = {
        {"second record's signature", second, kSignatureField, 0x02014b51, "bad central file record"},
        {"directory too small", end, end_field::kDirectorySize, directorySize - 1, "bad central file record"},
        {"directory too large", end, end_field::kDirectorySize, directorySize + 1, "bad central file record"},
        {"one record more than there are", end, end_field::kDiskRecords, 3, "truncated central directory"},
        {"a comment running into the end record", second, central_field::kCommentLength, 5,
         "truncated central directory"},
        {"a name running past the file", second, central_field::kNameLength, 0xFFFF,
         "truncated central directory"},
        {"an extra field running past the file", second, central_field::kExtraLength, 0xFFFF,
         "truncated central directory"},
        {"ZIP64 compressed size", second, central_field::kCompressedSize, 0xFFFFFFFF,
         "ZIP64 archives are not supported"},
        {"ZIP64 uncompressed size", second, central_field::kUncompressedSize, 0xFFFFFFFF,
         "ZIP64 archives are not supported"},
        {"ZIP64 offset", second, central_field::kLocalHeaderOffset, 0xFFFFFFFF,
         "ZIP64 archives are not supported"},
        {"ZIP64 disk", second, central_field::kDiskStart, 0xFFFF, "ZIP64 archives are not supported"},
    };
    // Each case changes one field in a fresh copy; "note" is four bytes, so a comment length of 5
    // reaches into the end record, and the 0xFFFF or 0xFFFFFFFF marker in a size, offset or disk
    // field means ZIP64.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = valid.bytes;
        SetField(&bytes, c.at, c.field, c.value);
        WalkResult result = Walk(bytes);
        ASSERT_FALSE(result.status.ok());
        EXPECT_EQ(result.status.message(), c.message);
    }
}

TEST(WalkCentralDirectoryTest, FewerRecordsThanTheDirectoryHoldsAreRead) {
    Bytes bytes = Build({{"a", "1"}, {"b", "2"}, {"c", "3"}}).bytes;
    // The directory still holds three records, but the end record now counts two; the walk reads
    // two and succeeds.
    SetField(&bytes, bytes.size() - end_field::kSize, end_field::kDiskRecords, 2);
    WalkResult result = Walk(bytes);
    EXPECT_TRUE(result.status.ok());
    EXPECT_EQ(Names(result), (std::vector<std::string>{"a", "b"}));
}

TEST(WalkCentralDirectoryTest, AVisitThatFailsEndsTheWalk) {
    Bytes bytes = Build({{"a", "1"}, {"b", "2"}, {"c", "3"}}).bytes;
    MemorySource source(bytes);
    Result<ZipEndRecord> end = ReadEndRecord(source);
    ASSERT_TRUE(end.ok());
    int visits = 0;
    // The visitor's error ends the walk at once and becomes its status; "c" is never visited, so
    // there are two visits.
    Status status = WalkCentralDirectory(source, *end, [&](const CentralRecord &record) -> Status {
        ++visits;
        if (record.name == "b") return MakeError("bad entry name \"b\"");
        return Status::Ok();
    });
    EXPECT_EQ(status.message(), "bad entry name \"b\"");
    EXPECT_EQ(visits, 2);
}

TEST(WalkCentralDirectoryTest, EveryCutOfAnArchiveIsRefusedOrReadWithin) {
    // Cut at every length; keep the end record by appending it to the cut
    // so the walk meets a directory that is short of what it claims.
    const Bytes valid = Build({{"d/", ""}, {"a", "alpha", kMethodDeflated}, {"b", std::string(300, 'b')}}).bytes;
    // The end record is kept whole and appended after each prefix, so its size and offset claim
    // bytes the cut may lack.
    const Bytes endRecord(valid.end() - end_field::kSize, valid.end());
    const std::vector<std::string> wholeNames = Names(Walk(valid));
    ASSERT_EQ(wholeNames, (std::vector<std::string>{"d", "a", "b"}));
    // Lengths stop short of the original end record's start, so every cut lacks at least one byte
    // of members or directory.
    for (size_t length = 0; length < valid.size() - end_field::kSize; ++length) {
        SCOPED_TRACE(length);
        Bytes cut(valid.begin(), valid.begin() + length);
        cut.insert(cut.end(), endRecord.begin(), endRecord.end());
        WalkResult result = Walk(cut);
        if (result.status.ok()) {
            // A walk that accepts a cut archive reads its own records whole,
            // never a record made of other bytes.
            EXPECT_EQ(Names(result), wholeNames);
            continue;
        }
        const std::string &message = result.status.message();
        // Only these two messages are allowed for a refused cut.
        EXPECT_TRUE(message == "bad central file record" || message == "truncated central directory") << message;
    }
}

// Names -----------------------------------------------------------------

TEST(DecodeNameTest, BytesAreCharactersUnlessMarkedUtf8) {
    struct Case {
        std::string bytes;
        bool utf8Flag;
        std::string want;
    };
    // Without the UTF-8 flag each byte becomes the character of the same number, written in UTF-8,
    // so 0xE9 becomes C3 A9 and a name already in UTF-8 is encoded twice.
    const Case cases[] = {
        {"plain/Name.TXT", false, "plain/Name.TXT"},
        {"caf\xE9", false, "caf\xC3\xA9"},
        {"\xFF\x80", false, "\xC3\xBF\xC2\x80"},
        {"caf\xC3\xA9", false, "caf\xC3\x83\xC2\xA9"},
        {"caf\xC3\xA9", true, "caf\xC3\xA9"},
        {"\xE2\x82\xAC\xF0\x9F\x98\x80", true, "\xE2\x82\xAC\xF0\x9F\x98\x80"},
        // Marked UTF-8 but not well-formed: each byte is a character.
        {"caf\xE9", true, "caf\xC3\xA9"},
        {"\xC0\xAF", true, "\xC3\x80\xC2\xAF"},
        // An encoded surrogate is a character to Tcl's strings, and stays.
        {"\xED\xA0\x80", true, "\xED\xA0\x80"},
        {"\xE2\x82", true, "\xC3\xA2\xC2\x82"},
        // A zero character takes Tcl's internal form.
        {std::string("a\0b", 3), false, "a\xC0\x80" "b"},
        {std::string("a\0b", 3), true, "a\xC0\x80" "b"},
        {"", false, ""},
    };
    // With the flag, a name that is not well-formed UTF-8, overlong or cut short, falls back to
    // one character per byte for the whole name.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(DecodeName(reinterpret_cast<const uint8_t *>(c.bytes.data()), c.bytes.size(), c.utf8Flag),
                  c.want);
    }
}

TEST(WalkCentralDirectoryTest, NamesAreDecodedAndDirectoriesMarked) {
    Member latin{"r\xE9sum\xE9/", ""};
    Member utf8{"\xC3\xBC" "ber.txt", "x", kMethodStored, kFlagUtf8Name};
    // One trailing slash is removed: "/" gives the empty name and "a//" gives "a/", all marked as
    // directories.
    WalkResult result = Walk(Build({latin, utf8, {"/", ""}, {"a//", ""}}).bytes);
    ASSERT_TRUE(result.status.ok());
    EXPECT_EQ(Names(result), (std::vector<std::string>{"r\xC3\xA9sum\xC3\xA9", "\xC3\xBC" "ber.txt", "", "a/"}));
    EXPECT_TRUE(result.records[0].isDirectory);
    EXPECT_FALSE(result.records[1].isDirectory);
    EXPECT_TRUE(result.records[2].isDirectory);
    EXPECT_TRUE(result.records[3].isDirectory);
}

// DOS times -------------------------------------------------------------

// Runs body with TZ set to zone, restoring the old setting afterwards.
template <class F>
void InZone(const char *zone, F body) {
    const char *old = std::getenv("TZ");
    // The old value is copied at once, since setenv may invalidate the pointer getenv returned.
    std::string saved = old ? old : "";
    setenv("TZ", zone, 1);
    // tzset makes the new zone take effect for mktime.
    tzset();
    body();
    if (old) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

// Returns noon on 2024-01-15 or 2024-07-15 in the current zone; tm_year counts from 1900 and
// tm_mon from 0, and tm_isdst of -1 lets mktime decide whether daylight saving applies and store
// its answer.
std::tm NowIn(bool summer) {
    std::tm now{};
    now.tm_year = 124;
    now.tm_mon = summer ? 6 : 0;
    now.tm_mday = 15;
    now.tm_hour = 12;
    now.tm_isdst = -1;
    std::mktime(&now);
    return now;
}

TEST(DosTimeTest, FieldsGoToMktimeInLocalTime) {
    InZone("UTC0", [] {
        // In UTC each wanted value is plain seconds since 1970 of the date and time beside it.
        const std::tm now = NowIn(false);
        struct Case {
            uint16_t date;
            uint16_t time;
            int32_t want;
        };
        const Case cases[] = {
            {0x5A21, 0x6B9D, 1735738138},  // 2025-01-01 13:28:58
            {0x0021, 0x0000, 315532800},   // 1980-01-01 00:00:00
            // Fields out of range are normalised: month 0 is December of
            // the year before, day 0 the last of the month before, hour 24
            // the next day, second 62 the next minute.
            {0x5A01, 0x0000, 1733011200},  // 2025-00-01 -> 2024-12-01
            {0x5A20, 0x0000, 1735603200},  // 2025-01-00 -> 2024-12-31
            {0x5A21, 0xC000, 1735776000},  // 24:00:00 -> 2025-01-02 00:00:00
            {0x5A21, 0x001F, 1735689662},  // 00:00:62 -> 00:01:02
            // 2107-12-31 does not fit 32 bits and wraps.
            {0xFF9F, 0x0000, static_cast<int32_t>(static_cast<uint32_t>(4354732800LL))},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << c.date << " " << c.time);
            EXPECT_EQ(DosTimeToUnix(c.date, c.time, now), c.want);
        }
    });
}

TEST(DosTimeTest, TheDaylightSavingFlagIsTheMountMoments) {
    InZone("CET-1CEST,M3.5.0,M10.5.0/3", [] {
        // 2025-07-01 12:00:00: in summer time, yet taken with the winter flag
        // when the mount happens in winter.
        const uint16_t date = (45 << 9) | (7 << 5) | 1;
        // The hour sits in bits 11 and up, so this is 12:00:00.
        const uint16_t time = 12 << 11;
        // With the summer flag 12:00 is CEST, 10:00 UTC; with the winter flag mktime takes it as
        // CET, 11:00 UTC, one hour later.
        EXPECT_EQ(DosTimeToUnix(date, time, NowIn(true)), 1751364000);
        EXPECT_EQ(DosTimeToUnix(date, time, NowIn(false)), 1751364000 + 3600);
    });
}

TEST(DosTimeTest, TheClockAgreesWithMktime) {
    // A fixed seed repeats the same values on every run.
    std::mt19937 random(20250101);
    for (const char *zone : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0",
                             "NZST-12NZDT,M9.5.0,M4.1.0/3", "<+0530>-5:30", "Europe/Berlin"}) {
        SCOPED_TRACE(zone);
        InZone(zone, [&] {
            for (bool summer : {false, true}) {
                const std::tm now = NowIn(summer);
                // DosClock is built once from now, and each conversion must match DosTimeToUnix
                // with the same now.
                DosClock clock(now);
                for (int i = 0; i < 4000; ++i) {
                    // Every bit pattern, and the hours around transitions.
                    uint16_t date = static_cast<uint16_t>(random());
                    uint16_t time = static_cast<uint16_t>(random());
                    if (i % 2) {
                        // On odd i the date is 2025, month 3 or 10 and day 25, 27, 29 or 31, the
                        // weeks when the CET and Berlin zones change, and the hour runs 0 to 25,
                        // past the valid range; minutes and seconds stay random.
                        date = static_cast<uint16_t>((45 << 9) | ((3 + 7 * (i % 4 / 2)) << 5) | (24 + i % 8));
                        time = static_cast<uint16_t>(((i / 8) % 26) << 11 | (random() & 0x7FF));
                    }
                    ASSERT_EQ(clock.ToUnix(date, time), DosTimeToUnix(date, time, now))
                        << std::hex << date << " " << time;
                }
            }
        });
    }
}

// Local headers ---------------------------------------------------------

TEST(LocateMemberDataTest, StoredAndDeflatedMembersReadBack) {
    const std::string text = "line of text\n";
    std::string big;
    for (int i = 0; i < 2000; ++i) big += text + std::to_string(i);
    Member withExtra{"e.txt", "extra", kMethodStored};
    withExtra.extra = std::string(300, 'E');
    Member described{"d.txt", big, kMethodDeflated};
    described.descriptor = true;
    Member storedDescribed{"s.txt", "stored with a descriptor"};
    storedDescribed.descriptor = true;
    // Six members cover stored and deflated data, a long extra field, data descriptors with either
    // method, and an empty member.
    Archive archive = Build({{"a.txt", text}, {"b.txt", big, kMethodDeflated}, withExtra, described,
                             storedDescribed, {"empty", ""}});
    WalkResult result = Walk(archive.bytes);
    ASSERT_TRUE(result.status.ok());
    const std::string want[] = {text, big, "extra", big, "stored with a descriptor", ""};
    // Members with descriptors carry zero sizes locally, so reading them relies on the central
    // sizes InfoOf passes on.
    for (size_t i = 0; i < result.records.size(); ++i) {
        SCOPED_TRACE(result.records[i].name);
        Result<std::string> read = ReadMember(archive.bytes, result.records[i]);
        ASSERT_TRUE(read.ok()) << read.message();
        EXPECT_EQ(read.value(), want[i]);
    }
    MemorySource source(archive.bytes);
    Result<MemberData> data = LocateMemberData(source, InfoOf(result.records[2]));
    // The data starts after the 30-byte fixed local header, the 5-byte name and the 300-byte extra
    // field.
    EXPECT_EQ(data->dataOffset, static_cast<int64_t>(archive.localOffsets[2] + 30 + 5 + 300));
}

// Info-ZIP's zip writing to a pipe: flag bit 3 on both members, the local
// headers without the compressed sizes, data descriptors after the data.
TEST(LocateMemberDataTest, InfoZipThroughAPipeReadsWhole) {
    // The path is BOOTNEST_FIXTURES joined to the file name by string-literal concatenation; the
    // file is then read whole, one byte at a time.
    std::FILE *file = std::fopen(BOOTNEST_FIXTURES "/zvfs/data-descriptor.zip", "rb");
    ASSERT_NE(file, nullptr);
    Bytes bytes;
    for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(file);

    WalkResult result = Walk(bytes);
    ASSERT_TRUE(result.status.ok()) << result.status.message();
    ASSERT_EQ(Names(result), (std::vector<std::string>{"Docs/lines.txt", "tiny.txt"}));
    std::string lines;
    // The expected text is rebuilt here and must match the fixture's member byte for byte.
    for (int i = 0; i < 200; ++i) lines += "line " + std::to_string(i) + " of the fixture\n";
    const std::string want[] = {lines, "tiny\n"};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(result.records[i].name);
        EXPECT_TRUE(result.records[i].flags & kFlagDataDescriptor);
        Result<std::string> read = ReadMember(bytes, result.records[i]);
        ASSERT_TRUE(read.ok()) << read.message();
        EXPECT_EQ(read.value(), want[i]);
    }
}

// The central directory's sizes govern reading (they are what the file
// system reports); without a data descriptor the local header must agree,
// unless it holds ZIP64 markers (a writer that did not know the size in
// advance).
TEST(LocateMemberDataTest, WhichSizesGovern) {
    struct Case {
        const char *what;
        uint32_t localSize;  // both local sizes
        const char *want;
    };
    const char *const disagree = "local file header disagrees with the central directory";
    const Case cases[] = {
        {"smaller local sizes", 4, disagree},
        {"larger local sizes", 0x7FFFFFFF, disagree},
        {"ZIP64 markers", 0xFFFFFFFF, "some data"},
    };
    // Smaller or larger local sizes are refused; the 0xFFFFFFFF marker in both is accepted and the
    // central sizes are used, reading "some data" whole.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Archive archive = Build({{"a.txt", "some data"}});
        SetField(&archive.bytes, archive.localOffsets[0], local_field::kCompressedSize, c.localSize);
        SetField(&archive.bytes, archive.localOffsets[0], local_field::kUncompressedSize, c.localSize);
        WalkResult result = Walk(archive.bytes);
        ASSERT_TRUE(result.status.ok());
        Result<std::string> read = ReadMember(archive.bytes, result.records[0]);
        // The outcome is compared as one string: the data on success, the message on failure.
        EXPECT_EQ(read.ok() ? read.value() : read.message(), c.want);
    }
}

// An archive comment follows the end record (every `git archive` ZIP has
// one); the record is found searching backwards, also past a signature that
// the comment itself holds.
TEST(ReadEndRecordTest, FindsTheRecordBeforeAnArchiveComment) {
    const Archive plain = Build({{"a.txt", "alpha"}});
    const size_t end = plain.bytes.size() - end_field::kSize;
    // A short comment, the longest a 16-bit length allows, and one that holds a signature the
    // backward search must pass over.
    for (const std::string &comment :
         {std::string("abc"), std::string(65535, 'x'), std::string("PK\x05\x06", 4) + std::string(30, 'z')}) {
        SCOPED_TRACE(comment.size());
        Bytes bytes = plain.bytes;
        // The comment length is set before the comment is appended, so the record describes
        // exactly the bytes that follow it.
        SetField(&bytes, end, end_field::kCommentLength, static_cast<uint32_t>(comment.size()));
        PutText(&bytes, comment);
        MemorySource source(bytes);
        Result<ZipEndRecord> result = ReadEndRecord(source);
        ASSERT_TRUE(result.ok()) << result.message();
        // The record is found at its original place, not at the signature inside the comment.
        EXPECT_EQ(result->position, static_cast<int64_t>(end));
        EXPECT_EQ(result->recordCount, 1);
        WalkResult walked = Walk(bytes);
        ASSERT_TRUE(walked.status.ok()) << walked.status.message();
        EXPECT_EQ(ReadMember(bytes, walked.records[0]).value(), "alpha");
    }
}

TEST(LocateMemberDataTest, WhatCannotBeReadIsRefused) {
    // A value that stands for the offset of the first central record.
    constexpr uint32_t kAtDirectory = 0xFFFFFFFE;
    struct Case {
        const char *what;
        size_t member;       // which member's header to change
        bool local;          // the local header, else the central record
        ZipField field;
        uint32_t value;
        const char *message;
    };
    const Case cases[] = {
        {"local signature", 0, true, kSignatureField, 0x04034b51, "bad central file record"},
        {"offset past the file", 0, false, central_field::kLocalHeaderOffset, 0x7FFFFFFF,
         "bad central file record"},
        {"offset at the central directory", 0, false, central_field::kLocalHeaderOffset, kAtDirectory,
         "bad central file record"},
        {"encrypted, local flag", 0, true, local_field::kFlags, kFlagEncrypted,
         "encrypted members are not supported"},
        {"encrypted, central flag", 0, false, central_field::kFlags, kFlagEncrypted,
         "encrypted members are not supported"},
        {"bzip2, local method", 0, true, local_field::kMethod, 12, "compression method 12 is not supported"},
        {"LZMA, central method", 1, false, central_field::kMethod, 14, "compression method 14 is not supported"},
        {"deflate64", 1, true, local_field::kMethod, 9, "compression method 9 is not supported"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Archive archive = Build({{"a.txt", "alpha"}, {"b.txt", "bravo bravo bravo", kMethodDeflated}});
        size_t at = c.local ? archive.localOffsets[c.member] : archive.centralOffsets[c.member];
        // The sentinel is swapped for the first central record's real offset, which depends on the
        // built archive.
        uint32_t value = c.value == kAtDirectory ? static_cast<uint32_t>(archive.centralOffsets[0]) : c.value;
        SetField(&archive.bytes, at, c.field, value);
        WalkResult result = Walk(archive.bytes);
        // The walk succeeds in every case, so these faults surface only when the member's data is
        // located.
        ASSERT_TRUE(result.status.ok()) << result.status.message();
        Result<std::string> read = ReadMember(archive.bytes, result.records[c.member]);
        ASSERT_FALSE(read.ok());
        // Encryption is refused whether the local or the central flag carries it, and a method
        // other than stored or deflated is refused with its number.
        EXPECT_EQ(read.message(), c.message);
    }
}

// The mount's walker ---------------------------------------------------------

TEST(ZipRecordWalkerTest, MethodNumbersBecomeMethods) {
    using archivefs::Method;
    EXPECT_EQ(MethodOfCode(0), Method::Stored);
    EXPECT_EQ(MethodOfCode(8), Method::Deflate);
    // Only codes 0 and 8 map to methods; every other code, methods ZIP defines included, maps to
    // Unsupported.
    for (uint16_t code : {1, 9, 12, 14, 99, 0xFFFF}) EXPECT_EQ(MethodOfCode(code), Method::Unsupported) << code;
}

// The index receives every central record, its number for the method kept
// for messages, and may expect the end record's count.
TEST(ZipRecordWalkerTest, GivesEveryRecordAsIndexData) {
    // Built after a four-byte host, with offsets counted from the file's start.
    Archive archive = Build({{"d/", ""}, {"d/a", "alpha", kMethodDeflated}, {"b", "beta"}}, "host");
    MemorySource source(archive.bytes);
    ZipRecordWalker walker;
    ASSERT_TRUE(walker.ReadEnd(source).ok());
    // ExpectedRecords gives the end record's count, known after ReadEnd and before the walk.
    EXPECT_EQ(walker.ExpectedRecords(), 3u);
    std::vector<std::string> names;
    std::vector<archivefs::EntryData> data;
    // The callback gets each record's decoded name and its entry data; returning Ok keeps the walk
    // going.
    Status walked = walker.Walk(source, [&](std::string_view name, const archivefs::EntryData &entry) {
        names.emplace_back(name);
        data.push_back(entry);
        return Status::Ok();
    });
    ASSERT_TRUE(walked.ok()) << walked.message();
    EXPECT_EQ(names, (std::vector<std::string>{"d", "d/a", "b"}));
    EXPECT_TRUE(data[0].isDirectory);
    EXPECT_EQ(data[1].method, archivefs::Method::Deflate);
    // formatMethod keeps the raw ZIP number beside the mapped method, for messages.
    EXPECT_EQ(data[1].formatMethod, kMethodDeflated);
    EXPECT_EQ(data[1].uncompressedSize, 5u);
    // dataOffset here equals the local header's offset, not the start of the data after it.
    EXPECT_EQ(data[1].dataOffset, static_cast<int64_t>(archive.localOffsets[1]));
    EXPECT_EQ(data[2].method, archivefs::Method::Stored);

    // Thirty bytes of text hold no end record, so ReadEnd fails with the same message
    // ReadEndRecord gives.
    Bytes notArchive(30, 'x');
    MemorySource bad(notArchive);
    EXPECT_EQ(ZipRecordWalker().ReadEnd(bad).message(), "bad end of central directory record");
}

}  // namespace
}  // namespace bootnest::zvfs
