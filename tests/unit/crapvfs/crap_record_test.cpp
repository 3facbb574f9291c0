// crap_record_test.cpp -- CRAP records and the walk over an archive's FILE records,
// on small archives built byte by byte in each test.
#include "crapvfs/crap_record.h"

#include "crapvfs/crap_walker.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace bootnest::crapvfs {
namespace {

using Bytes = std::vector<uint8_t>;

// A zero-filled record of kRecordSize bytes, which these tests take to be 256. The zeros end every
// field that Put fills with fewer characters than its width.
Bytes Record() { return Bytes(kRecordSize, 0); }

// Writes text into a record at offset (no terminator added).
void Put(Bytes *record, size_t offset, const std::string &text) {
    // Copies only the characters, so the byte after the text keeps what the record held. On a
    // fresh Record() that byte is zero, and it ends the field.
    std::memcpy(record->data() + offset, text.data(), text.size());
}

// Replaces a numeric field of the record at recordOffset: text, then zeros.
void PutField(Bytes *file, size_t recordOffset, Field field, const std::string &text) {
    // Clearing the whole field first matters when the new text is shorter than the old: "1"
    // written over "300" without the memset would read back as "100".
    std::memset(file->data() + recordOffset + field.offset, 0, field.width);
    Put(file, recordOffset + field.offset, text);
}

void Append(Bytes *file, const Bytes &bytes) { file->insert(file->end(), bytes.begin(), bytes.end()); }

// Encodes into a fresh zeroed record, so any byte the encoder leaves unwritten stays zero, as
// ExactBytes expects.
Bytes FileRecordBytes(const FileRecord &record) {
    Bytes out = Record();
    EncodeFileRecord(record, out.data());
    return out;
}

Bytes EndRecordBytes(bool contiguous, int64_t firstRecordOffset) {
    EndRecord end;
    end.contiguous = contiguous;
    end.firstRecordOffset = firstRecordOffset;
    Bytes out = Record();
    EncodeEndRecord(end, out.data());
    return out;
}

// An uncompressed entry: file size and stored size both equal the data length, and method, flags
// and data offset keep FileRecord's defaults. GivesEveryRecordAsIndexData checks for this fixed
// mtime.
FileRecord Entry(const std::string &name, const std::string &data) {
    FileRecord record;
    record.name = name;
    record.fileSize = static_cast<int64_t>(data.size());
    record.storedSize = static_cast<int64_t>(data.size());
    record.mtime = 1700000000;
    return record;
}

// An interleaved archive: each record directly followed by its data, after
// an optional host file.
Bytes Interleaved(const std::vector<std::pair<std::string, std::string>> &entries,
                  const std::string &host = "") {
    Bytes file(host.begin(), host.end());
    // The host bytes come first, so the first FILE record sits at the host size, which the end
    // record reports; with no host that is 0.
    int64_t first = static_cast<int64_t>(file.size());
    for (const auto &[name, data] : entries) {
        Append(&file, FileRecordBytes(Entry(name, data)));
        file.insert(file.end(), data.begin(), data.end());
    }
    Append(&file, EndRecordBytes(false, first));
    return file;
}

// A contiguous-directory archive: all data, then all records, then the end record.
Bytes Contiguous(const std::vector<std::pair<std::string, std::string>> &entries,
                 const std::string &host = "") {
    Bytes file(host.begin(), host.end());
    std::vector<FileRecord> records;
    for (const auto &[name, data] : entries) {
        FileRecord record = Entry(name, data);
        // Data offsets are absolute file positions that include the host: with a 13-byte host, the
        // first entry's data begins at 13.
        record.dataOffset = static_cast<int64_t>(file.size());
        records.push_back(record);
        file.insert(file.end(), data.begin(), data.end());
    }
    // The records start right after the last entry's data.
    int64_t first = static_cast<int64_t>(file.size());
    for (const FileRecord &record : records) Append(&file, FileRecordBytes(record));
    Append(&file, EndRecordBytes(true, first));
    return file;
}

// What the walk gave for one record, copied so that offsets and sizes can be checked once the walk
// is over.
struct Walked {
    std::string name;
    int64_t recordOffset;
    int64_t dataOffset;
    int64_t storedSize;
};

struct WalkResult {
    Status status;
    std::vector<Walked> records;
    EndRecord end;
};

// Runs WalkArchive over the bytes and collects every visited record in order, plus the decoded end
// record. Each visit returns Ok, so the walk stops only at an end record or on damage.
WalkResult Walk(const Bytes &file) {
    WalkResult result;
    MemorySource source(file);
    result.status = WalkArchive(source, &result.end, [&](const WalkedRecord &walked) {
        // The raw bytes handed to the visitor must be exactly the 256 bytes at the reported record
        // offset.
        EXPECT_EQ(std::memcmp(walked.raw, file.data() + walked.recordOffset, kRecordSize), 0);
        result.records.push_back(
            {walked.record.name, walked.recordOffset, walked.dataOffset, walked.record.storedSize});
        return Status::Ok();
    });
    return result;
}

std::vector<std::string> Names(const WalkResult &result) {
    std::vector<std::string> names;
    for (const Walked &walked : result.records) names.push_back(walked.name);
    return names;
}

// Slices storedSize bytes from dataOffset. It is called only after an asserted successful walk,
// and DamageCases shows that the walk refuses data lying outside the file.
std::string DataOf(const Bytes &file, const Walked &walked) {
    return std::string(file.begin() + walked.dataOffset,
                       file.begin() + walked.dataOffset + walked.storedSize);
}

// ReadNumber --------------------------------------------------------------

TEST(ReadNumberTest, AtoiRulesWithinTheField) {
    // ReadNumber follows atoi: leading whitespace, one optional sign, then digits up to the first
    // non-digit, and 0 when there are no digits. The result keeps 64 bits, so "2147483648" stays
    // positive.
    const struct {
        const char *text;  // placed at the start of a 12-byte field
        int64_t want;
    } cases[] = {
        {"123", 123},
        {"  -45", -45},
        {"\t\n\v\f\r 7", 7},
        {"+7", 7},
        {"", 0},
        {"abc", 0},
        {"- 5", 0},
        {"--5", 0},
        {"12x3", 12},
        {"0000000042", 42},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", 2147483648},
        {"-2147483649", -2147483649},
        {"99999999999", 99999999999},
        {"4831838208", 4831838208},  // an entry of 4.5 GiB
        {"            ", 0},
    };
    // Each text goes into the file-size field of a fresh record, so the zero bytes after the text
    // end the number.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Bytes record = Record();
        Put(&record, file_field::kFileSize.offset, c.text);
        EXPECT_EQ(ReadNumber(record.data(), file_field::kFileSize), c.want);
    }
}

TEST(ReadNumberTest, StopsAtTheFieldsEnd) {
    // A file-size field full of digits, with the stored size right after it.
    Bytes record = Record();
    // Twelve digits fill the file-size field exactly. The stored-size digit right after it must
    // not join them, which gives 12 rather than 125.
    Put(&record, file_field::kFileSize.offset, "000000000012");
    Put(&record, file_field::kStoredSize.offset, "5");
    EXPECT_EQ(ReadNumber(record.data(), file_field::kFileSize), 12);
    EXPECT_EQ(ReadNumber(record.data(), file_field::kStoredSize), 5);

    // A 76-byte field of digits overflows without reading past its end.
    Bytes end = Record();
    Put(&end, end_field::kFirstRecord.offset, std::string(76, '9'));
    // ReadNumber gives INT64_MIN for this overflow, whereas DecodeEndRecord reports -1 for the
    // same 76 nines (FirstRecordOffsetIsDigitsOnly).
    EXPECT_EQ(ReadNumber(end.data(), end_field::kFirstRecord), INT64_MIN);
}

// FILE records ------------------------------------------------------------

TEST(FileRecordTest, EncodeDecodeRoundTrip) {
    // Values near the limits: a file size of INT32_MAX and a negative mtime must survive encode
    // and decode unchanged, as must both flags and the data offset.
    FileRecord record;
    record.method = 'Z';
    record.name = "lib/tcl8.4/init.tcl";
    record.fileSize = 2147483647;
    record.storedSize = 1234;
    record.mtime = -86400;
    record.core = true;
    record.encrypted = true;
    record.dataOffset = 99;
    Bytes bytes = FileRecordBytes(record);

    EXPECT_TRUE(IsFileRecord(bytes.data()));
    EXPECT_FALSE(IsEndRecord(bytes.data()));
    FileRecord decoded = DecodeFileRecord(bytes.data());
    EXPECT_EQ(decoded.method, 'Z');
    EXPECT_EQ(decoded.name, record.name);
    EXPECT_EQ(decoded.fileSize, record.fileSize);
    EXPECT_EQ(decoded.storedSize, record.storedSize);
    EXPECT_EQ(decoded.mtime, record.mtime);
    EXPECT_TRUE(decoded.core);
    EXPECT_TRUE(decoded.encrypted);
    EXPECT_EQ(decoded.dataOffset, record.dataOffset);
}

// The expected layout is "FILE" at 0, two method letters at 4 and 5, and the name from 6. After
// that come decimal fields for file size at 134, stored size at 146 and mtime at 158, the core
// flag at 170, the encrypted flag at 171 and the data offset at 172. Numbers are written without
// padding, with zeros after them.
TEST(FileRecordTest, ExactBytes) {
    FileRecord record;
    record.method = 'Z';
    record.name = "a.txt";
    record.fileSize = 10;
    record.storedSize = 7;
    record.mtime = 1;
    record.dataOffset = 300;
    record.core = true;
    Bytes want = Record();
    // Method 'Z' is written as "ZL". The encrypted flag is false, so byte 171 stays zero.
    Put(&want, 0, "FILEZLa.txt");
    Put(&want, 134, "10");
    Put(&want, 146, "7");
    Put(&want, 158, "1");
    Put(&want, 170, "C");
    Put(&want, 172, "300");
    EXPECT_EQ(FileRecordBytes(record), want);
}

TEST(FileRecordTest, MethodLettersAndFlags) {
    // The encoder writes 'Z' as "ZL" and 'L' as "LL". Every other method letter, including a space
    // or a zero byte, becomes "00". With both flags false, bytes 170 and 171 stay zero and decode
    // as false.
    const struct {
        char method;
        const char *letters;
    } cases[] = {{'Z', "ZL"}, {'L', "LL"}, {'0', "00"}, {' ', "00"}, {'\0', "00"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.letters);
        FileRecord record = Entry("x", "");
        record.method = c.method;
        Bytes bytes = FileRecordBytes(record);
        EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 6), c.letters);
        EXPECT_EQ(bytes[170], 0);
        EXPECT_EQ(bytes[171], 0);
        EXPECT_FALSE(DecodeFileRecord(bytes.data()).core);
        EXPECT_FALSE(DecodeFileRecord(bytes.data()).encrypted);
    }

    // Readers take byte 4 as it stands and only "C" and "E" as flags.
    Bytes bytes = FileRecordBytes(Entry("x", ""));
    // Decoding keeps a space at byte 4 instead of mapping it to '0', and lower-case flag letters
    // do not count as flags.
    bytes[4] = ' ';
    bytes[170] = 'c';
    bytes[171] = 'e';
    FileRecord decoded = DecodeFileRecord(bytes.data());
    EXPECT_EQ(decoded.method, ' ');
    EXPECT_FALSE(decoded.core);
    EXPECT_FALSE(decoded.encrypted);
}

TEST(FileRecordTest, NameOf128BytesFillsTheField) {
    // A 128-byte name fills bytes 6 to 133 with no terminator, so byte 134 begins the file size.
    // The decoder must end the name at the field's end, not at a zero byte.
    const std::string name(128, 'n');
    Bytes bytes = FileRecordBytes(Entry(name, "12345"));
    EXPECT_EQ(bytes[6 + 127], 'n');
    EXPECT_EQ(bytes[134], '5');
    FileRecord decoded = DecodeFileRecord(bytes.data());
    EXPECT_EQ(decoded.name, name);
    EXPECT_EQ(decoded.fileSize, 5);

    // A longer name is cut at 128 bytes and leaves the size field alone.
    bytes = FileRecordBytes(Entry(std::string(200, 'm'), "12345"));
    EXPECT_EQ(DecodeFileRecord(bytes.data()).name, std::string(128, 'm'));
    EXPECT_EQ(DecodeFileRecord(bytes.data()).fileSize, 5);
}

// End records -------------------------------------------------------------

TEST(EndRecordTest, ExactBytesAndRoundTrip) {
    // The end record holds "CRAP" at 0 and the layout character at 5, where '2' means contiguous
    // and '1' interleaved. The first-record offset digits start at 6 and the password at 82.
    EndRecord end;
    end.contiguous = true;
    end.firstRecordOffset = 4096;
    end.password = "secret";
    Bytes bytes = Record();
    EncodeEndRecord(end, bytes.data());
    Bytes want = Record();
    Put(&want, 0, "CRAP");
    Put(&want, 5, "24096");
    Put(&want, 82, "secret");
    EXPECT_EQ(bytes, want);

    EXPECT_TRUE(IsEndRecord(bytes.data()));
    EXPECT_FALSE(IsFileRecord(bytes.data()));
    EndRecord decoded = DecodeEndRecord(bytes.data());
    EXPECT_TRUE(decoded.contiguous);
    EXPECT_EQ(decoded.firstRecordOffset, 4096);
    EXPECT_EQ(decoded.password, "secret");

    // The buffer is reused here. An offset of -1 is written as no digits, leaving byte 6 zero even
    // though "4096" was there, and it reads back as -1. A 70-byte password is cut to 64.
    end.contiguous = false;
    end.firstRecordOffset = -1;
    end.password = std::string(70, 'p');
    EncodeEndRecord(end, bytes.data());
    EXPECT_EQ(bytes[5], '1');
    EXPECT_EQ(bytes[6], 0);
    decoded = DecodeEndRecord(bytes.data());
    EXPECT_FALSE(decoded.contiguous);
    EXPECT_EQ(decoded.firstRecordOffset, -1);
    EXPECT_EQ(decoded.password, std::string(64, 'p'));
}

TEST(EndRecordTest, LayoutCharacter) {
    // Only '2' decodes as contiguous; '1', a space, a zero byte and '3' all decode as interleaved.
    const struct {
        uint8_t layout;
        bool contiguous;
    } cases[] = {{'2', true}, {'1', false}, {' ', false}, {0, false}, {'3', false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.layout));
        Bytes bytes = EndRecordBytes(false, 0);
        bytes[5] = c.layout;
        EXPECT_EQ(DecodeEndRecord(bytes.data()).contiguous, c.contiguous);
    }
}

TEST(EndRecordTest, FirstRecordOffsetIsDigitsOnly) {
    // Unlike ReadNumber, the first-record offset accepts digits only. A leading space, a sign, no
    // digits, or a value past INT64_MAX all give -1, while trailing junk just ends the number, as
    // in "12ab". Leading zeros across the whole 76-byte field are accepted.
    const struct {
        std::string text;
        int64_t want;
    } cases[] = {
        {"0", 0},
        {"12ab", 12},
        {"2147483647", 2147483647},
        {"2147483648", 2147483648},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", -1},
        {std::string(76, '9'), -1},
        {std::string(75, '0') + "7", 7},
        {"", -1},
        {" 12", -1},
        {"+12", -1},
        {"-5", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Bytes bytes = Record();
        Put(&bytes, 0, "CRAP");
        Put(&bytes, end_field::kFirstRecord.offset, c.text);
        EXPECT_EQ(DecodeEndRecord(bytes.data()).firstRecordOffset, c.want);
    }
}

// The walk ----------------------------------------------------------------

TEST(WalkArchiveTest, InterleavedLayout) {
    // Entries of 15, 0 and 7 data bytes put the records at 0, 256+15 = 271 and 271+256 = 527. Each
    // record's data follows right after its 256 bytes, even when that data is empty.
    Bytes file = Interleaved({{"boot.tcl", "source main.tcl"}, {"lib/empty", ""}, {"main.tcl", "puts hi"}});
    WalkResult result = Walk(file);
    ASSERT_TRUE(result.status.ok()) << result.status.message();
    EXPECT_FALSE(result.end.contiguous);
    EXPECT_EQ(result.end.firstRecordOffset, 0);
    ASSERT_EQ(Names(result), (std::vector<std::string>{"boot.tcl", "lib/empty", "main.tcl"}));
    for (const Walked &walked : result.records) {
        EXPECT_EQ(walked.dataOffset, walked.recordOffset + 256);
    }
    EXPECT_EQ(result.records[1].recordOffset, 256 + 15);
    EXPECT_EQ(result.records[2].recordOffset, 256 + 15 + 256);
    EXPECT_EQ(DataOf(file, result.records[0]), "source main.tcl");
    EXPECT_EQ(DataOf(file, result.records[2]), "puts hi");
}

TEST(WalkArchiveTest, ContiguousLayout) {
    // "alpha" starts at 13, right after the 13-byte host, and "beta" at 18. The records therefore
    // begin at 13+9 = 22 and 22+256 = 278, and each data offset comes from the record's own field.
    Bytes file = Contiguous({{"a", "alpha"}, {"b", "beta"}}, "MZ host bytes");
    WalkResult result = Walk(file);
    ASSERT_TRUE(result.status.ok()) << result.status.message();
    EXPECT_TRUE(result.end.contiguous);
    ASSERT_EQ(Names(result), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(result.records[0].recordOffset, 13 + 9);
    EXPECT_EQ(result.records[1].recordOffset, 13 + 9 + 256);
    EXPECT_EQ(result.records[0].dataOffset, 13);
    EXPECT_EQ(result.records[1].dataOffset, 18);
    EXPECT_EQ(DataOf(file, result.records[0]), "alpha");
    EXPECT_EQ(DataOf(file, result.records[1]), "beta");
}

TEST(WalkArchiveTest, InterleavedIgnoresTheDataOffsetField) {
    Bytes file = Interleaved({{"a", "xyz"}});
    // The record at 0 gets a data offset that no file could hold, yet the interleaved walk still
    // places the data right after the record, at 256.
    PutField(&file, 0, file_field::kDataOffset, "-99999999999");
    WalkResult result = Walk(file);
    ASSERT_TRUE(result.status.ok()) << result.status.message();
    ASSERT_EQ(result.records.size(), 1u);
    EXPECT_EQ(result.records[0].dataOffset, 256);
}

TEST(WalkArchiveTest, EmptyArchiveOfOneEndRecord) {
    // A lone end record whose first-record offset 0 points at itself is a valid archive with no
    // entries.
    WalkResult result = Walk(EndRecordBytes(false, 0));
    EXPECT_TRUE(result.status.ok()) << result.status.message();
    EXPECT_TRUE(result.records.empty());
}

TEST(WalkArchiveTest, AppendedToAHostFile) {
    // The archive follows 1000 host bytes. The walk starts at the end record's first-record offset
    // of 1000, and the data follows at 1000+256.
    Bytes file = Interleaved({{"boot.tcl", "x"}}, std::string(1000, '\x90'));
    WalkResult result = Walk(file);
    ASSERT_TRUE(result.status.ok()) << result.status.message();
    ASSERT_EQ(Names(result), (std::vector<std::string>{"boot.tcl"}));
    EXPECT_EQ(result.records[0].recordOffset, 1000);
    EXPECT_EQ(result.records[0].dataOffset, 1256);
}

TEST(WalkArchiveTest, EndRecordAloneAfterAHostFileIsDamaged) {
    // Offset 1000 holds the end record, not a FILE record, so the walk starts at 0 instead, where
    // the host bytes are neither FILE nor CRAP.
    Bytes file(1000, 'h');
    Append(&file, EndRecordBytes(false, 1000));
    EXPECT_EQ(Walk(file).status.message(), "bad central file record");
}

TEST(WalkArchiveTest, FirstRecordOffsetNotAtFileStartsAtZero) {
    // None of these offsets holds a FILE record: -1 is negative, 5 lies inside the first record,
    // and the others lie past the file. The walk therefore starts at 0 and still finds both
    // entries.
    for (int64_t first : {int64_t{-1}, int64_t{5}, int64_t{100000}, int64_t{2147483647}}) {
        SCOPED_TRACE(first);
        Bytes file = Interleaved({{"a", "1"}, {"b", "22"}});
        Bytes end = EndRecordBytes(false, first);
        // Overwrites the final 256 bytes, the original end record, with one that carries the trial
        // offset.
        std::copy(end.begin(), end.end(), file.end() - 256);
        WalkResult result = Walk(file);
        ASSERT_TRUE(result.status.ok()) << result.status.message();
        EXPECT_EQ(Names(result), (std::vector<std::string>{"a", "b"}));
    }
}

TEST(WalkArchiveTest, StopsAtTheFirstEndRecord) {
    // A further end record appended after the first: the first-record offset
    // comes from the last one, the walk ends at the first.
    const struct {
        // "a" sits at 0 with its byte at 256, "b" at 257 with its byte at 513, and the first end
        // record at 514. An offset of 257 skips "a", while 7 lies inside a record and falls back
        // to 0.
        int64_t first;
        std::vector<std::string> names;
    } cases[] = {{257, {"b"}}, {0, {"a", "b"}}, {7, {"a", "b"}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        Bytes file = Interleaved({{"a", "1"}, {"b", "2"}});
        Append(&file, EndRecordBytes(false, c.first));
        WalkResult result = Walk(file);
        ASSERT_TRUE(result.status.ok()) << result.status.message();
        EXPECT_EQ(result.end.firstRecordOffset, c.first);
        EXPECT_EQ(Names(result), c.names);
    }
}

struct DamageCase {
    const char *what;
    Bytes file;
    const char *message;
    // Together with the message, this count shows whether a record's checks fail before or after
    // that record is visited.
    size_t visited;  // records visited before the failure
};

std::vector<DamageCase> DamageCases() {
    std::vector<DamageCase> cases;
    auto add = [&](const char *what, Bytes file, const char *message, size_t visited) {
        cases.push_back({what, std::move(file), message, visited});
    };

    add("empty file", Bytes(), "bad end of central directory record", 0);
    {
        Bytes file = EndRecordBytes(false, 0);
        // 255 bytes, one short of a record.
        file.pop_back();
        add("shorter than a record", file, "bad end of central directory record", 0);
    }
    {
        Bytes file = Interleaved({{"a", "1"}});
        // A trailing byte after the end record makes it fail, so the end record must fill exactly
        // the last 256 bytes of the file.
        file.push_back(0);
        add("end record not last", file, "bad end of central directory record", 0);
    }
    {
        Bytes file = Interleaved({{"a", "1"}});
        // Changes byte 1 of the end record, spoiling its "CRAP" magic.
        file[file.size() - 256 + 1] = 'r';
        add("end record magic damaged", file, "bad end of central directory record", 0);
    }
    {
        // The stored size says 1 byte too few: the next record starts inside the data.
        Bytes file = Interleaved({{"a", "12"}, {"b", "3"}});
        // The data of "a" occupies 256..257 and "b" starts at 258. A stored size of 1 sends the
        // walk to 257, where the '2' byte starts no record, and "a" is visited before the failure.
        PutField(&file, 0, file_field::kStoredSize, "1");
        add("record neither FILE nor CRAP", file, "bad central file record", 1);
    }
    const struct {
        Field field;
        const char *text;
        const char *what;
    } badNumbers[] = {
        {file_field::kFileSize, "-1", "negative file size"},
        {file_field::kStoredSize, "-1", "negative stored size"},
        {file_field::kStoredSize, "-99999999999", "negative stored size beyond 32 bits"},
        {file_field::kMtime, "-2147483649", "mtime out of range"},
    };
    for (const auto &bad : badNumbers) {
        // With empty data, "a" sits at 0 and "b" at 256, so the bad field is in the second record
        // and "a" is visited first. An mtime below INT32_MIN is refused, while
        // NegativeMtimeIsAccepted shows that INT32_MIN itself is accepted.
        Bytes file = Interleaved({{"a", ""}, {"b", ""}});
        PutField(&file, 256, bad.field, bad.text);
        add(bad.what, file, "bad central file record", 1);
    }
    {
        Bytes file = Contiguous({{"a", "1"}});
        // The only record starts at 1, after the single data byte, and its negative data offset is
        // refused before any visit.
        PutField(&file, 1, file_field::kDataOffset, "-1");
        add("contiguous data offset", file, "bad central file record", 0);
    }
    {
        // Sizes beyond 32 bits are taken, and still checked against the file.
        Bytes file = Interleaved({{"a", "1"}});
        PutField(&file, 0, file_field::kStoredSize, "4831838208");
        add("interleaved data of 4.5 GiB in a small file", file, "entry data lies outside the archive", 0);
    }
    {
        Bytes file = Interleaved({{"a", "1"}});
        PutField(&file, 0, file_field::kStoredSize, "1000000");
        add("interleaved data runs past the file", file, "entry data lies outside the archive", 0);
    }
    {
        // The data ends inside the end record: the next record is cut short.
        Bytes file = Interleaved({{"a", "1"}});
        // The file holds 256 + 1 + 256 = 513 bytes. Data at 256..356 lies within the file but
        // overlaps the end record, so "a" is visited. The next record would then start at 356,
        // with no room left for its 256 bytes.
        PutField(&file, 0, file_field::kStoredSize, "100");
        add("interleaved skip past the end", file, "truncated archive", 1);
    }
    // A stored size of 256 ends the data at 512, and 257 ends it exactly at the file's end, 513.
    // Both pass the range check, but each leaves less than a record for the next read.
    for (const char *stored : {"256", "257"}) {
        Bytes file = Interleaved({{"a", "1"}});
        PutField(&file, 0, file_field::kStoredSize, stored);
        add("interleaved skip to the file's end", file, "truncated archive", 1);
    }
    {
        Bytes file = Contiguous({{"a", "1"}, {"b", "22"}});
        // The data takes 3 bytes, so the records sit at 3 and 259, and "a" is visited before "b"
        // fails.
        size_t second = 3 + 256;
        PutField(&file, second, file_field::kStoredSize, "800");
        add("contiguous data past the file", file, "entry data lies outside the archive", 1);
    }
    {
        Bytes file = Contiguous({{"a", "1"}});
        // An offset past INT32_MAX is still compared with the file size, not rejected for its
        // width.
        PutField(&file, 1, file_field::kDataOffset, "2147483648");
        add("contiguous data offset past the file", file, "entry data lies outside the archive", 0);
    }
    return cases;
}

TEST(WalkArchiveTest, DamagedArchives) {
    for (const DamageCase &c : DamageCases()) {
        SCOPED_TRACE(c.what);
        WalkResult result = Walk(c.file);
        EXPECT_FALSE(result.status.ok());
        EXPECT_EQ(result.status.message(), c.message);
        EXPECT_EQ(result.records.size(), c.visited);
    }
}

TEST(WalkArchiveTest, NegativeMtimeIsAccepted) {
    Bytes file = Interleaved({{"a", "1"}});
    PutField(&file, 0, file_field::kMtime, "-2147483648");
    MemorySource source(file);
    int64_t mtime = 0;
    Status status = WalkArchive(source, nullptr, [&](const WalkedRecord &walked) {
        mtime = walked.record.mtime;
        return Status::Ok();
    });
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(mtime, INT32_MIN);
}

TEST(WalkArchiveTest, VisitCanStopTheWalk) {
    Bytes file = Interleaved({{"a", "1"}, {"b", "2"}, {"c", "3"}});
    MemorySource source(file);
    std::vector<std::string> seen;
    // A non-Ok status from the visitor ends the walk at once and comes back unchanged, so "c" is
    // never visited.
    Status status = WalkArchive(source, nullptr, [&](const WalkedRecord &walked) -> Status {
        seen.push_back(walked.record.name);
        if (walked.record.name == "b") return MakeError("stop here");
        return Status::Ok();
    });
    EXPECT_EQ(status.message(), "stop here");
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

// A source whose reads at one position fail, as a channel's can, or whose
// size cannot be told.
class FailingSource final : public RandomSource {
public:
    // failAt is the one read position that fails, and size is what Size() reports; -1 stands for a
    // size that cannot be told.
    FailingSource(const Bytes &bytes, int64_t failAt, int64_t size)
        : memory_(bytes), failAt_(failAt), size_(size) {}
    int64_t Size() override { return size_; }
    long ReadAt(int64_t pos, void *buf, size_t n) override {
        // Only a read starting exactly at failAt fails; reads at any other position go to the
        // bytes.
        return pos == failAt_ ? -1 : memory_.ReadAt(pos, buf, n);
    }

private:
    MemorySource memory_;
    int64_t failAt_;
    int64_t size_;
};

TEST(WalkArchiveTest, ReadErrors) {
    Bytes file = Interleaved({{"a", "1"}, {"b", "2"}});
    const int64_t size = static_cast<int64_t>(file.size());
    // "a" sits at 0 with its byte at 256, and "b" at 257. A failed end-record read or a size of -1
    // fails the end-record check, while a failed read at 257 is reported as a truncated archive.
    const struct {
        const char *what;
        int64_t failAt;
        int64_t size;
        const char *message;
    } cases[] = {
        {"end record", size - 256, size, "bad end of central directory record"},
        {"size unknown", -1, -1, "bad end of central directory record"},
        {"second record", 257, size, "truncated archive"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FailingSource source(file, c.failAt, c.size);
        Status status = WalkArchive(source, nullptr, [](const WalkedRecord &) { return Status::Ok(); });
        EXPECT_EQ(status.message(), c.message);
    }
}

// The mount's walker ---------------------------------------------------------

TEST(CrapRecordWalkerTest, MethodLettersBecomeMethods) {
    using archivefs::Method;
    // Only upper-case 'Z' and 'L' select compression; every other letter, even 'z', means Stored.
    const struct {
        char letter;
        Method method;
    } cases[] = {{'Z', Method::Deflate}, {'L', Method::Lzma}, {'0', Method::Stored},
                 {' ', Method::Stored},  {'z', Method::Stored}, {'\0', Method::Stored}};
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.letter));
        EXPECT_EQ(MethodOfLetter(c.letter), c.method);
    }
}

// What a mount's index receives from each layout: names, data offsets in
// the whole file, sizes, methods; and how many records the end record lets
// the index expect.
TEST(CrapRecordWalkerTest, GivesEveryRecordAsIndexData) {
    const std::string host = "host executable bytes";
    const std::vector<std::pair<std::string, std::string>> entries = {{"boot.tcl", "puts hi"},
                                                                       {"lib/a.tcl", "set a 1"}};
    // expected is what ExpectedRecords gives after ReadEnd: 0 for the interleaved layout and 2 for
    // the contiguous one with its two entries.
    struct Case {
        const char *name;
        Bytes file;
        size_t expected;
    };
    for (const Case &c : {Case{"interleaved", Interleaved(entries, host), 0},
                          Case{"contiguous", Contiguous(entries, host), 2}}) {
        SCOPED_TRACE(c.name);
        MemorySource source(c.file);
        CrapRecordWalker walker;
        // ReadEnd runs first here, before ExpectedRecords and Walk are called.
        ASSERT_TRUE(walker.ReadEnd(source).ok());
        EXPECT_EQ(walker.ExpectedRecords(), c.expected);
        std::vector<std::string> names;
        std::vector<std::string> data;
        Status walked = walker.Walk(source, [&](std::string_view name, const archivefs::EntryData &entry) {
            names.emplace_back(name);
            EXPECT_FALSE(entry.isDirectory);
            // Entry leaves the method at FileRecord's default, which arrives as Stored, so the
            // compressed and uncompressed sizes are equal.
            EXPECT_EQ(entry.method, archivefs::Method::Stored);
            EXPECT_EQ(entry.mtime, 1700000000);
            EXPECT_EQ(entry.uncompressedSize, entry.compressedSize);
            // dataOffset counts from the start of the whole file, host included, so slicing the
            // file by it yields each entry's data.
            data.emplace_back(c.file.begin() + entry.dataOffset,
                              c.file.begin() + entry.dataOffset + entry.compressedSize);
            return Status::Ok();
        });
        EXPECT_TRUE(walked.ok()) << walked.message();
        EXPECT_EQ(names, (std::vector<std::string>{"boot.tcl", "lib/a.tcl"}));
        EXPECT_EQ(data, (std::vector<std::string>{"puts hi", "set a 1"}));
    }
}

TEST(CrapRecordWalkerTest, RefusesAFileWithoutEndRecordAndStopsWhereTheIndexRefuses) {
    const std::string text = "not an archive, and shorter than a record";
    MemorySource notArchive(reinterpret_cast<const uint8_t *>(text.data()), text.size());
    CrapRecordWalker walker;
    // The text is shorter than one record, so no end record can be found.
    EXPECT_EQ(walker.ReadEnd(notArchive).message(), "bad end of central directory record");

    // The observer sees only the records the index took.
    Bytes file = Interleaved({{"a", "1"}, {"b", "2"}, {"c", "3"}});
    std::vector<std::string> observed;
    // This walker is also given an observer that receives each WalkedRecord.
    CrapRecordWalker observing([&](const WalkedRecord &walked) { observed.push_back(walked.record.name); });
    MemorySource source(file);
    ASSERT_TRUE(observing.ReadEnd(source).ok());
    // The index callback refuses "b", and the walk stops with that status. The observer is called
    // only for records the index accepted, so it has seen "a" alone.
    Status walked = observing.Walk(source, [](std::string_view name, const archivefs::EntryData &) {
        return name == "b" ? Status(MakeError("refused")) : Status::Ok();
    });
    EXPECT_EQ(walked.message(), "refused");
    EXPECT_EQ(observed, (std::vector<std::string>{"a"}));
}

}  // namespace
}  // namespace bootnest::crapvfs
