// crap_record.cpp -- reading and writing CRAP records, and the walk over an
// archive's FILE records.
//
// Every byte read here comes from an untrusted file: numbers are read within
// their fields, kept in int64 and checked before use, and the walk moves
// forward by at least one record each step, so it ends on any input.
#include "crapvfs/crap_record.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace bootnest::crapvfs {

namespace {

constexpr int64_t kInt32Max = INT32_MAX;
constexpr int64_t kInt32Min = INT32_MIN;

constexpr char kFileMagic[] = "FILE";
constexpr char kEndMagic[] = "CRAP";

// White space as the C locale's isspace sees it.
bool IsSpace(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Text of a zero-padded field: up to its first zero byte or its end.
std::string ReadText(const uint8_t *record, Field field) {
    const uint8_t *start = record + field.offset;
    const void *zero = std::memchr(start, 0, field.width);
    size_t length = zero ? static_cast<size_t>(static_cast<const uint8_t *>(zero) - start)
                         : field.width;
    return std::string(reinterpret_cast<const char *>(start), length);
}

// Copies up to field.width bytes of text into the field; the rest stays as it
// was (zero, since the encoders clear the record first).
void WriteText(const std::string &text, Field field, uint8_t *out) {
    size_t length = text.size() < field.width ? text.size() : field.width;
    std::memcpy(out + field.offset, text.data(), length);
}

// Decimal text followed by at least one zero byte. Every signed 32-bit value
// fits the format's narrowest number field (12 bytes); a longer text is cut.
void WriteNumber(int64_t value, Field field, uint8_t *out) {
    char text[32];
    int length = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    if (length < 0) return;
    size_t count = static_cast<size_t>(length);
    if (count > field.width - 1) count = field.width - 1;
    std::memcpy(out + field.offset, text, count);
}

bool HasMagic(const uint8_t *record, const char *magic) {
    return std::memcmp(record, magic, 4) == 0;
}

// Reads one whole record at pos. False when fewer than 256 bytes come back.
bool ReadRecord(RandomSource &source, int64_t pos, uint8_t *record) {
    if (pos < 0) return false;
    long got = source.ReadAt(pos, record, kRecordSize);
    return got == static_cast<long>(kRecordSize);
}

// Sizes and offsets are decimal text in the format: any non-negative value
// that a 64-bit integer holds is taken, and checked against the file's size.
bool IsSize(int64_t value) { return value >= 0; }

bool IsMtime(int64_t value) { return value >= kInt32Min && value <= kInt32Max; }

}  // namespace

archivefs::Method MethodOfLetter(char letter) {
    switch (letter) {
    case 'Z': return archivefs::Method::Deflate;
    case 'L': return archivefs::Method::Lzma;
    default: return archivefs::Method::Stored;
    }
}

bool IsFileRecord(const uint8_t *record) { return HasMagic(record, kFileMagic); }

bool IsEndRecord(const uint8_t *record) { return HasMagic(record, kEndMagic); }

int64_t ReadNumber(const uint8_t *record, Field field) {
    const uint8_t *p = record + field.offset;
    const uint8_t *end = p + field.width;
    while (p < end && IsSpace(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = (*p == '-');
        ++p;
    }
    // Digits beyond what 64 bits hold make the value unusable; reading
    // stops there, so any number of digits is read without overflow.
    uint64_t magnitude = 0;
    for (; p < end && IsDigit(*p); ++p) {
        unsigned digit = static_cast<unsigned>(*p - '0');
        if (magnitude > (static_cast<uint64_t>(INT64_MAX) - digit) / 10) return INT64_MIN;
        magnitude = magnitude * 10 + digit;
    }
    return negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
}

FileRecord DecodeFileRecord(const uint8_t *record) {
    FileRecord decoded;
    decoded.method = static_cast<char>(record[file_field::kMethod.offset]);
    decoded.name = ReadText(record, file_field::kName);
    decoded.fileSize = ReadNumber(record, file_field::kFileSize);
    decoded.storedSize = ReadNumber(record, file_field::kStoredSize);
    decoded.mtime = ReadNumber(record, file_field::kMtime);
    decoded.core = record[file_field::kCoreFlag.offset] == 'C';
    decoded.encrypted = record[file_field::kEncryptFlag.offset] == 'E';
    decoded.dataOffset = ReadNumber(record, file_field::kDataOffset);
    return decoded;
}

EndRecord DecodeEndRecord(const uint8_t *record) {
    EndRecord decoded;
    decoded.contiguous = record[end_field::kLayout.offset] == '2';

    // Digits only, up to the first byte that is not one: no white space, no sign.
    const uint8_t *p = record + end_field::kFirstRecord.offset;
    const uint8_t *end = p + end_field::kFirstRecord.width;
    int64_t offset = 0;
    bool anyDigit = false;
    bool fits = true;
    for (; p < end && IsDigit(*p); ++p) {
        anyDigit = true;
        int digit = *p - '0';
        if (offset > (INT64_MAX - digit) / 10) {
            fits = false;
            break;
        }
        offset = offset * 10 + digit;
    }
    decoded.firstRecordOffset = (anyDigit && fits) ? offset : -1;
    decoded.password = ReadText(record, end_field::kPassword);
    return decoded;
}

void EncodeFileRecord(const FileRecord &record, uint8_t *out) {
    std::memset(out, 0, kRecordSize);
    std::memcpy(out + file_field::kMagic.offset, kFileMagic, 4);
    const char *letters = record.method == 'Z' ? "ZL" : record.method == 'L' ? "LL" : "00";
    out[file_field::kMethod.offset] = static_cast<uint8_t>(letters[0]);
    out[file_field::kMethod2.offset] = static_cast<uint8_t>(letters[1]);
    WriteText(record.name, file_field::kName, out);
    WriteNumber(record.fileSize, file_field::kFileSize, out);
    WriteNumber(record.storedSize, file_field::kStoredSize, out);
    WriteNumber(record.mtime, file_field::kMtime, out);
    out[file_field::kCoreFlag.offset] = record.core ? 'C' : 0;
    out[file_field::kEncryptFlag.offset] = record.encrypted ? 'E' : 0;
    WriteNumber(record.dataOffset, file_field::kDataOffset, out);
}

void EncodeEndRecord(const EndRecord &record, uint8_t *out) {
    std::memset(out, 0, kRecordSize);
    std::memcpy(out + end_field::kMagic.offset, kEndMagic, 4);
    out[end_field::kLayout.offset] = record.contiguous ? '2' : '1';
    // A negative offset is written as no digits, which reads back as -1.
    if (record.firstRecordOffset >= 0) {
        WriteNumber(record.firstRecordOffset, end_field::kFirstRecord, out);
    }
    WriteText(record.password, end_field::kPassword, out);
}

Status WalkArchive(RandomSource &source, EndRecord *end,
                   const std::function<Status(const WalkedRecord &)> &visit) {
    const int64_t size = source.Size();
    uint8_t record[kRecordSize];

    const int64_t recordSize = static_cast<int64_t>(kRecordSize);
    if (size < recordSize || !ReadRecord(source, size - recordSize, record) ||
        !IsEndRecord(record)) {
        return MakeError("bad end of central directory record");
    }
    EndRecord endRecord = DecodeEndRecord(record);
    if (end) *end = endRecord;

    // The first-record offset is trusted only when a FILE record lies there;
    // otherwise the records are taken to start at the beginning of the file.
    int64_t pos = 0;
    if (endRecord.firstRecordOffset >= 0 &&
        ReadRecord(source, endRecord.firstRecordOffset, record) && IsFileRecord(record)) {
        pos = endRecord.firstRecordOffset;
    }

    for (;;) {
        if (!ReadRecord(source, pos, record)) return MakeError("truncated archive");
        if (IsEndRecord(record)) return Status::Ok();
        if (!IsFileRecord(record)) return MakeError("bad central file record");

        WalkedRecord walked{record, DecodeFileRecord(record), pos, 0};
        const FileRecord &fields = walked.record;
        if (!IsSize(fields.fileSize) || !IsSize(fields.storedSize) || !IsMtime(fields.mtime)) {
            return MakeError("bad central file record");
        }
        int64_t next;
        if (endRecord.contiguous) {
            if (!IsSize(fields.dataOffset)) return MakeError("bad central file record");
            walked.dataOffset = fields.dataOffset;
            next = pos + recordSize;
        } else {
            walked.dataOffset = pos + recordSize;
            next = walked.dataOffset + fields.storedSize;
        }
        // Written as a difference so that no sum can overflow.
        if (walked.dataOffset > size || fields.storedSize > size - walked.dataOffset) {
            return MakeError("entry data lies outside the archive");
        }

        Status visited = visit(walked);
        if (!visited) return visited;
        pos = next;
    }
}

}  // namespace bootnest::crapvfs
