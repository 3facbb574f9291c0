// zip_directory.h -- the ZIP format as the zvfs file system reads it: the end
// record in the file's last 22 bytes, the central directory before it, and
// the local header in front of each member's data.
//
// One field table serves this reader and any writer of the format. All
// numbers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <unordered_map>

#include "archivefs/method.h"
#include "common/byte_source.h"
#include "common/result.h"

namespace bootnest::zvfs {

struct ZipField {
    size_t offset;
    size_t width;  // 2 or 4 bytes
};

// Every record begins with its 4-byte signature.
constexpr ZipField kSignatureField{0, 4};

// End of central directory record: the file's last 22 bytes, or followed by
// an archive comment of up to 65,535 bytes.
namespace end_field {
constexpr uint32_t kSignature = 0x06054b50;  // "PK\5\6"
constexpr size_t kSize = 22;
constexpr ZipField kDisk{4, 2};
constexpr ZipField kDirectoryDisk{6, 2};
constexpr ZipField kDiskRecords{8, 2};        // records on this disk: N
constexpr ZipField kTotalRecords{10, 2};
constexpr ZipField kDirectorySize{12, 4};     // S; the directory is taken to start at P - S
constexpr ZipField kDirectoryOffset{16, 4};   // not used for locating (appended archives)
constexpr ZipField kCommentLength{20, 2};
}  // namespace end_field

// ZIP64 end of central directory locator, which a ZIP64 archive puts
// directly before the end record.
namespace zip64_locator_field {
constexpr uint32_t kSignature = 0x07064b50;  // "PK\6\7"
constexpr size_t kSize = 20;
}  // namespace zip64_locator_field

// Central directory file header: a 46-byte fixed part, then the name, the
// extra field and the comment.
namespace central_field {
constexpr uint32_t kSignature = 0x02014b50;  // "PK\1\2"
constexpr size_t kSize = 46;
constexpr ZipField kVersionMadeBy{4, 2};
constexpr ZipField kVersionNeeded{6, 2};
constexpr ZipField kFlags{8, 2};
constexpr ZipField kMethod{10, 2};
constexpr ZipField kTime{12, 2};
constexpr ZipField kDate{14, 2};
constexpr ZipField kCrc{16, 4};
constexpr ZipField kCompressedSize{20, 4};
constexpr ZipField kUncompressedSize{24, 4};
constexpr ZipField kNameLength{28, 2};
constexpr ZipField kExtraLength{30, 2};
constexpr ZipField kCommentLength{32, 2};
constexpr ZipField kDiskStart{34, 2};
constexpr ZipField kInternalAttributes{36, 2};
constexpr ZipField kExternalAttributes{38, 4};
constexpr ZipField kLocalHeaderOffset{42, 4};
}  // namespace central_field

// Local file header: a 30-byte fixed part, then the name and the extra
// field, then the member's data.
namespace local_field {
constexpr uint32_t kSignature = 0x04034b50;  // "PK\3\4"
constexpr size_t kSize = 30;
constexpr ZipField kVersionNeeded{4, 2};
constexpr ZipField kFlags{6, 2};
constexpr ZipField kMethod{8, 2};
constexpr ZipField kTime{10, 2};
constexpr ZipField kDate{12, 2};
constexpr ZipField kCrc{14, 4};
constexpr ZipField kCompressedSize{18, 4};
constexpr ZipField kUncompressedSize{22, 4};
constexpr ZipField kNameLength{26, 2};
constexpr ZipField kExtraLength{28, 2};
}  // namespace local_field

// General purpose flag bits.
constexpr uint16_t kFlagEncrypted = 1u << 0;
constexpr uint16_t kFlagDataDescriptor = 1u << 3;  // sizes and CRC follow the data
constexpr uint16_t kFlagUtf8Name = 1u << 11;

// Compression methods that can be read.
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;

// The method a ZIP method number stands for: 0 stored, 8 deflate, any other
// number Unsupported.
archivefs::Method MethodOfCode(uint16_t code);

// A 16- or 32-bit field of a record.
uint32_t ReadField(const uint8_t *record, ZipField field);

// What the end record says.
struct ZipEndRecord {
    int64_t position = 0;        // P: where the record lies in the file
    uint16_t recordCount = 0;    // N
    uint32_t directorySize = 0;  // S
};

// One central directory record.
struct CentralRecord {
    std::string name;          // UTF-8, without the "/" that marks a directory
    bool isDirectory = false;  // the stored name ended in "/"
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t dosTime = 0;
    uint16_t dosDate = 0;
    uint32_t crc = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint32_t localHeaderOffset = 0;
};

// Finds the end record, searching backwards over an archive comment: the
// record whose comment length reaches exactly to the end of the file. Fails
// with "bad end of central directory record" when there is none (a file
// shorter than 22 bytes, bytes after the record that no comment length
// accounts for), "ZIP64 archives are not supported" for a ZIP64 archive, and
// "truncated central directory" when the directory would begin before the
// file does.
Result<ZipEndRecord> ReadEndRecord(RandomSource &source);

// Visits the end record's N central records in order, from P - S on. Fails
// with "bad central file record" for a record without its signature,
// "truncated central directory" when the records run past the end record or
// a read comes back short, and "ZIP64 archives are not supported" for a
// record whose sizes or offset are ZIP64 markers. visit may fail the walk.
// Every step moves forward, so the walk ends on any input.
Status WalkCentralDirectory(RandomSource &source, const ZipEndRecord &end,
                            const std::function<Status(const CentralRecord &)> &visit);

// A stored name as UTF-8: every byte is one character (code points 0 to
// 255), unless the archive marks the name as UTF-8 (flag bit 11) and it is
// well-formed UTF-8 (no overlong forms, nothing above U+10FFFF). A zero
// character takes Tcl's two-byte form C0 80.
std::string DecodeName(const uint8_t *bytes, size_t length, bool utf8Flag);

// A DOS date and time as seconds since 1970, in local time: now's fields
// (its daylight-saving flag in particular) with year, month, day, hour,
// minute and second replaced, given to mktime, which also normalises fields
// out of range.
int32_t DosTimeToUnix(uint16_t dosDate, uint16_t dosTime, const std::tm &now);

// DosTimeToUnix for the many records of one mount, at a fraction of the
// cost: mktime consults the time zone at every call, so it runs once per
// distinct date and hour, and minutes and seconds are added to that. With
// the daylight-saving flag fixed, a zone's offset changes at most at whole
// hours, so the sums are what mktime gives; only where mktime finds no such
// local time at all (it fails with -1) does the sum still name one.
class DosClock {
public:
    explicit DosClock(const std::tm &now) : now_(now) {}
    int32_t ToUnix(uint16_t dosDate, uint16_t dosTime);

private:
    std::tm now_;
    std::unordered_map<uint32_t, int64_t> hourStarts_;  // date << 5 | hour -> mktime
};

// What the central directory says about a member, for opening it.
struct MemberInfo {
    int64_t localHeaderOffset = 0;
    uint16_t method = 0;             // the central directory's method
    bool encrypted = false;          // the central directory's flag bit 0
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
};

// Where a member's data lies and how to read it.
struct MemberData {
    uint16_t method = 0;           // kMethodStored or kMethodDeflated
    int64_t dataOffset = 0;        // the first byte after the local header
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
};

// Reads the member's local header. The sizes that govern reading are the
// central directory's. Fails with "bad central file record" when no local
// header lies at the offset, "local file header disagrees with the central
// directory" when its sizes differ from the central record's without a data
// descriptor (flag bit 3) or ZIP64 markers, "encrypted members are not
// supported" and "compression method M is not supported" for what cannot be
// read.
Result<MemberData> LocateMemberData(StreamSource &source, const MemberInfo &member);

}  // namespace bootnest::zvfs
