// crap_record.h -- the CRAP archive format: 256-byte FILE and end records
// with ASCII decimal fields, and the walk that finds every FILE record.
//
// One field table serves the reader here and every writer of the format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "archivefs/method.h"
#include "common/byte_source.h"
#include "common/result.h"

namespace bootnest::crapvfs {

constexpr size_t kRecordSize = 256;
constexpr size_t kNameWidth = 128;

// The boot script's entry name. Its entry ends the runtime's own part of an
// archive: the runtime reports everything up to the end of its data as
// reusable (::bootnest::info), and writers keep it last in that part.
constexpr char kBootScript[] = "boot.tcl";

struct Field {
    size_t offset;
    size_t width;
};

// FILE record fields.
namespace file_field {
constexpr Field kMagic{0, 4};            // "FILE"
constexpr Field kMethod{4, 1};           // "Z" deflate, "L" LZMA, else stored
constexpr Field kMethod2{5, 1};          // "0" or "L"; not read
constexpr Field kName{6, kNameWidth};    // zero-padded, no terminator at 128 bytes
constexpr Field kFileSize{134, 12};
constexpr Field kStoredSize{146, 12};
constexpr Field kMtime{158, 12};
constexpr Field kCoreFlag{170, 1};       // "C": never encrypted in place
constexpr Field kEncryptFlag{171, 1};    // "E": RC4-encrypted
constexpr Field kDataOffset{172, 12};    // contiguous-directory layout only
}  // namespace file_field

// End record fields (the last 256 bytes of the file).
namespace end_field {
constexpr Field kMagic{0, 4};            // "CRAP"
constexpr Field kLayout{5, 1};           // "2": contiguous directory
constexpr Field kFirstRecord{6, 76};     // digits only
constexpr Field kPassword{82, 64};
}  // namespace end_field

struct FileRecord {
    char method = '0';         // the method letter as stored
    std::string name;          // up to the first zero byte or 128 bytes
    int64_t fileSize = 0;      // numeric fields as read (atoi rules, within the field, 64-bit)
    int64_t storedSize = 0;
    int64_t mtime = 0;
    bool core = false;
    bool encrypted = false;
    int64_t dataOffset = 0;
};

struct EndRecord {
    bool contiguous = false;       // layout character "2"
    int64_t firstRecordOffset = -1; // -1 when the digits do not give a usable offset
    std::string password;
};

// The method a FILE record's method letter stands for: "Z" deflate, "L"
// LZMA, any other letter stored.
archivefs::Method MethodOfLetter(char letter);

bool IsFileRecord(const uint8_t *record);
bool IsEndRecord(const uint8_t *record);

// A numeric field read as the C library's atoi reads it (leading white space,
// a sign, digits), but never past the field's end, and in 64 bits: sizes
// and offsets go beyond 2 GiB. Returns INT64_MIN when the value does not fit
// a signed 64-bit integer.
int64_t ReadNumber(const uint8_t *record, Field field);

FileRecord DecodeFileRecord(const uint8_t *record);
EndRecord DecodeEndRecord(const uint8_t *record);

// Writes a FILE record: magic, method letters ("ZL" for deflate, "00" for
// stored, "L" and "L" for LZMA), name (cut at 128 bytes), decimal fields each
// followed by zeros, flags. The buffer is 256 bytes.
void EncodeFileRecord(const FileRecord &record, uint8_t *out);
void EncodeEndRecord(const EndRecord &record, uint8_t *out);

// One FILE record met by the walk.
struct WalkedRecord {
    const uint8_t *raw;       // its 256 bytes
    FileRecord record;
    int64_t recordOffset;     // where the record lies in the file
    int64_t dataOffset;       // where its data lies (layout applied)
};

// Finds the end record in the last 256 bytes, then visits every FILE record
// in file order until the first record that begins with "CRAP". Fails with
// "bad end of central directory record" when the file holds no end record,
// "bad central file record" for a record that is neither, "truncated archive"
// when a record cannot be read whole, and refuses records whose sizes are
// negative or beyond 64 bits, whose mtime does not fit 32 bits or whose data
// lies outside the file. The walk
// always moves forward, so it ends on any input. visit may fail the walk.
Status WalkArchive(RandomSource &source, EndRecord *end,
                   const std::function<Status(const WalkedRecord &)> &visit);

}  // namespace bootnest::crapvfs
