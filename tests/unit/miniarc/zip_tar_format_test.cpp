// zip_tar_format_test.cpp -- ZIP headers and MS-DOS time, ustar headers:
// field bytes, checksums and name splitting, against the format documents.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "miniarc/tar_format.h"
#include "miniarc/zip_format.h"

namespace bootnest::miniarc {
namespace {

// Only the calendar fields are set, with the C offsets: years counted from 1900 and months from 0.
// Value-initialisation zeroes the rest, including tm_isdst.
std::tm Local(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// Each expected date packs year minus 1980 from bit 9, the month from bit 5 and the day in the low
// five bits. Each expected clock packs hour << 11, minute << 5 and seconds halved, so 12:30:45
// stores 22. Years before 1980 clamp to 1980-01-01 00:00:00. Years past 2107 clamp to the largest
// value, 2107-12-31 23:59:58, where 29 * 2 gives the 58.
TEST(DosTime, YearsFieldsAndBounds) {
    struct Case {
        std::tm time;
        uint16_t date, clock;
    } cases[] = {
        {Local(1980, 6, 15, 12, 30, 45), (0 << 9) | (6 << 5) | 15, (12 << 11) | (30 << 5) | 22},
        {Local(2007, 1, 2, 3, 4, 5), (27 << 9) | (1 << 5) | 2, (3 << 11) | (4 << 5) | 2},
        {Local(1979, 12, 31, 23, 59, 59), (0 << 9) | (1 << 5) | 1, 0},
        {Local(1970, 1, 1, 0, 0, 0), (0 << 9) | (1 << 5) | 1, 0},
        {Local(2107, 12, 31, 23, 59, 58), (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
        {Local(2200, 1, 1, 0, 0, 0), (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
    };
    for (const Case &c : cases) {
        DosDateTime dos = DosTime(&c.time);
        // The streamed year names the failing case, since the loop itself gives no index.
        EXPECT_EQ(dos.date, c.date) << c.time.tm_year + 1900;
        EXPECT_EQ(dos.time, c.clock) << c.time.tm_year + 1900;
    }
    // A null time gets the same floor as the pre-1980 cases: date 0x21, which is 1980, month 1,
    // day 1, at midnight.
    DosDateTime none = DosTime(nullptr);
    EXPECT_EQ(none.date, (1 << 5) | 1);
    EXPECT_EQ(none.time, 0);
}

// The bytes are read little-endian. The top byte is widened to uint32_t before shifting by 24, so
// a byte of 0x80 or more, as in 0xDEADBEEF, is shifted unsigned rather than into the sign of an
// int.
uint32_t Le32(const std::vector<uint8_t> &b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t Le16(const std::vector<uint8_t> &b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// The offsets are those of the ZIP local header: signature 0, version needed 4, flags 6, method 8,
// the two MS-DOS time words 10 and 12, CRC 14, compressed and uncompressed sizes 18 and 22, name
// length 26, extra length 28. Method 8 is deflate. The two values of entry.modified are expected
// at 10 and 12 in initializer order.
TEST(ZipHeaders, FieldsOfLocalAndCentralHeaders) {
    ZipEntryFields entry;
    entry.name = "dir/a.txt";
    entry.modified = {0x1234, 0x5678};
    entry.crc = 0xDEADBEEF;
    entry.compressedSize = 1000;
    entry.uncompressedSize = 5000;
    entry.localHeaderOffset = 0x01020304;
    std::vector<uint8_t> local = EncodeZipLocalHeader(entry);
    // The local header is the fixed part followed directly by the name, with no extra field, so
    // the extra length at 28 is 0.
    ASSERT_EQ(local.size(), kZipLocalHeaderSize + entry.name.size());
    EXPECT_EQ(Le32(local, 0), 0x04034B50u);
    EXPECT_EQ(Le16(local, 4), 20);
    EXPECT_EQ(Le16(local, 6), 0);
    EXPECT_EQ(Le16(local, 8), 8);
    EXPECT_EQ(Le16(local, 10), 0x1234);
    EXPECT_EQ(Le16(local, 12), 0x5678);
    EXPECT_EQ(Le32(local, 14), 0xDEADBEEFu);
    EXPECT_EQ(Le32(local, 18), 1000u);
    EXPECT_EQ(Le32(local, 22), 5000u);
    EXPECT_EQ(Le16(local, 26), entry.name.size());
    EXPECT_EQ(Le16(local, 28), 0);
    EXPECT_EQ(std::string(local.begin() + 30, local.end()), entry.name);

    // Unlike the local header, the central header's size is the fixed part alone: the name is not
    // appended. Its layout is shifted: version made by at 4, version needed at 6, method at 10,
    // CRC at 16, sizes at 20 and 24, name length at 28 and the local header offset at 42.
    std::vector<uint8_t> central = EncodeZipCentralHeader(entry);
    ASSERT_EQ(central.size(), kZipCentralHeaderSize);
    EXPECT_EQ(Le32(central, 0), 0x02014B50u);
    EXPECT_EQ(Le16(central, 4), 0);
    EXPECT_EQ(Le16(central, 6), 20);
    EXPECT_EQ(Le16(central, 10), 8);
    EXPECT_EQ(Le32(central, 16), 0xDEADBEEFu);
    EXPECT_EQ(Le32(central, 20), 1000u);
    EXPECT_EQ(Le32(central, 24), 5000u);
    EXPECT_EQ(Le16(central, 28), entry.name.size());
    EXPECT_EQ(Le32(central, 42), 0x01020304u);
}

// Bit 11 of the general-purpose flags marks the name as UTF-8. Here it is set by name bytes above
// 0x7F and left clear for a plain ASCII name. The flag field lies at 6 in the local header and at
// 8 in the central one.
TEST(ZipHeaders, NamesOutsideAsciiSetFlagBit11InBothHeaders) {
    ZipEntryFields entry;
    entry.name = "r\xc3\xa9sum\xc3\xa9.txt";
    EXPECT_EQ(Le16(EncodeZipLocalHeader(entry), 6), kZipUtf8Flag);
    EXPECT_EQ(Le16(EncodeZipCentralHeader(entry), 8), kZipUtf8Flag);
    entry.name = "plain.txt";
    EXPECT_EQ(Le16(EncodeZipCentralHeader(entry), 8), 0);
}

// The raw bytes are copied with their embedded NULs, so each comparison also checks the padding
// after a value.
std::string Field(const TarHeader &h, size_t offset, size_t width) {
    return std::string(reinterpret_cast<const char *>(h.data() + offset), width);
}

// The ustar offsets are name 0, mode 100, uid 108, size 124, checksum 148, type 156, magic 257,
// user and group names 265 and 297. The numbers are octal, zero-padded and NUL-terminated: uid
// 1000 is 01750 and size 700 is 01274. The owner names read "root" whatever the uid.
TEST(TarHeader, RegularFileFieldsAndChecksum) {
    TarEntrySpec spec;
    spec.name = "a.txt";
    spec.size = 700;
    spec.mode = 0100666;
    spec.uid = 1000;
    spec.gid = 100;
    spec.mtime = 1700000000;
    Result<TarHeader> header = EncodeTarHeader(spec);
    ASSERT_TRUE(header) << header.message();
    const TarHeader &h = *header;
    EXPECT_EQ(Field(h, 0, 6), std::string("a.txt\0", 6));
    EXPECT_EQ(Field(h, 100, 8), std::string("0100666\0", 8));
    EXPECT_EQ(Field(h, 108, 8), std::string("0001750\0", 8));
    EXPECT_EQ(Field(h, 124, 12), std::string("00000001274\0", 12));
    EXPECT_EQ(h[156], '0');
    EXPECT_EQ(Field(h, 257, 8), std::string("ustar\0  ", 8));
    EXPECT_EQ(Field(h, 265, 5), std::string("root\0", 5));
    EXPECT_EQ(Field(h, 297, 5), std::string("root\0", 5));
    // Six octal digits, a zero byte, a space; the sum with the field as spaces.
    EXPECT_EQ(h[154], 0);
    EXPECT_EQ(h[155], ' ');
    // Only the six digits are parsed, base 8, and they must equal what TarChecksum computes over
    // the finished header.
    EXPECT_EQ(std::stoul(Field(h, 148, 6), nullptr, 8), TarChecksum(h));
}

// A directory gets a trailing slash, type '5' and a size of zero whatever its spec says. A symlink
// gets type '2' and its target in the field at 157. A special entry gets a type byte of 0.
TEST(TarHeader, DirectoriesLinksAndSpecialTypes) {
    TarEntrySpec dir;
    dir.name = "docs";
    dir.type = TarType::Directory;
    dir.size = 4096;  // ignored for directories
    Result<TarHeader> h = EncodeTarHeader(dir);
    ASSERT_TRUE(h);
    EXPECT_EQ(Field(*h, 0, 6), std::string("docs/\0", 6));
    EXPECT_EQ(h->at(156), '5');
    EXPECT_EQ(Field(*h, 124, 12), std::string("00000000000\0", 12));

    TarEntrySpec link;
    link.name = "l";
    link.type = TarType::Symlink;
    link.linkTarget = "target/file";
    h = EncodeTarHeader(link);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->at(156), '2');
    EXPECT_EQ(Field(*h, 157, 12), std::string("target/file\0", 12));
    // The link-name field holds 100 bytes, so a 101-byte target is refused rather than cut short.
    link.linkTarget = std::string(101, 'x');
    EXPECT_FALSE(EncodeTarHeader(link));

    TarEntrySpec fifo;
    fifo.name = "p";
    fifo.type = TarType::Special;
    h = EncodeTarHeader(fifo);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->at(156), 0);
}

// A drive letter or leading slash is stripped. A name of exactly 100 bytes fills the field with no
// terminator. Longer paths split at a slash into a prefix of at most 155 bytes and a name of at
// most 100. A directory name plus its slash may take 99 bytes: 98 fits, 99 is refused.
TEST(TarHeader, NamesNormalisedAndSplit) {
    struct Case {
        std::string name;
        TarType type;
        std::string nameField, prefixField;  // empty message: stored
        std::string error;
    } cases[] = {
        {"C:/x", TarType::Regular, "x", "", ""},
        {"/x", TarType::Regular, "x", "", ""},
        {std::string(100, 'n'), TarType::Regular, std::string(100, 'n'), "", ""},
        {std::string(60, 'p') + "/" + std::string(89, 'n'), TarType::Regular,
         std::string(89, 'n'), std::string(60, 'p'), ""},
        {std::string(101, 'n'), TarType::Regular, "", "", "filename too long: \""},
        {"p/" + std::string(101, 'n'), TarType::Regular, "", "", "filename too long: \""},
        {std::string(156, 'p') + "/n", TarType::Regular, "", "", "filename too long: \""},
        {std::string(100, 'p') + "/", TarType::Regular, "", "", "filename too long: \""},
        {"C:/" + std::string(253, 'n'), TarType::Regular, "", "", "filename too long"},
        {std::string(98, 'd'), TarType::Directory, std::string(98, 'd') + "/", "", ""},
        {std::string(99, 'd'), TarType::Directory, "", "", "directory name too long: \""},
        {std::string(100, 'd'), TarType::Directory, "", "", "directory name too long: \""},
    };
    for (const Case &c : cases) {
        TarEntrySpec spec;
        spec.name = c.name;
        spec.type = c.type;
        Result<TarHeader> h = EncodeTarHeader(spec);
        // Only the start of the message is compared, because the rest quotes the name, which
        // varies.
        if (!c.error.empty()) {
            ASSERT_FALSE(h) << c.name;
            EXPECT_EQ(h.message().substr(0, c.error.size()), c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(h) << c.name << ": " << h.message();
        std::string nameField = Field(*h, 0, 100);
        // A name filling all 100 bytes has no NUL; find then gives npos and substr keeps the whole
        // field.
        EXPECT_EQ(nameField.substr(0, nameField.find('\0')), c.nameField);
        std::string prefix = Field(*h, 345, 155);
        EXPECT_EQ(prefix.substr(0, prefix.find('\0')), c.prefixField);
        // Nothing beyond the name field: the mode field follows directly.
        EXPECT_EQ(h->at(100), '0');
    }
}

// FormatOctal leaves one byte for the NUL, so 8 bytes hold 7 digits, at most 07777777. 010000000
// needs 8 digits and is refused. Negative values are refused too.
TEST(TarHeader, NumbersThatDoNotFitAreRefused) {
    uint8_t field[8];
    EXPECT_TRUE(FormatOctal(07777777, 8, field));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(field), 8), std::string("7777777\0", 8));
    EXPECT_EQ(FormatOctal(010000000, 8, field).message(),
              "failed to store integer value: octal too long");
    EXPECT_FALSE(FormatOctal(-1, 8, field));

    TarEntrySpec spec;
    spec.name = "x";
    // A uid of -1 goes through the same octal check and fails with its message.
    spec.uid = -1;
    EXPECT_EQ(EncodeTarHeader(spec).message(), "failed to store integer value: octal too long");
    spec.uid = 0;
    spec.size = 077777777777;  // the largest size the field holds
    EXPECT_TRUE(EncodeTarHeader(spec));
    // 077777777777 + 1 is 2^33, 8 GiB, which fails with a size-specific message rather than the
    // octal one.
    spec.size += 1;
    EXPECT_EQ(EncodeTarHeader(spec).message(), "file too large for a TAR entry: 8 GiB or more");
}

}  // namespace
}  // namespace bootnest::miniarc
