// zip_directory.cpp -- reading a ZIP archive's end record, central directory
// and local headers.
//
// Every byte read here comes from an untrusted file: each record is checked
// to lie inside the directory before it is used, offsets are kept in int64,
// and the walk moves forward by at least one fixed part each step.
#include "zvfs/zip_directory.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "archivefs/utf8.h"

namespace bootnest::zvfs {

namespace {

constexpr uint16_t kZip64Count = 0xFFFF;
constexpr uint32_t kZip64Value = 0xFFFFFFFF;

const char kBadEnd[] = "bad end of central directory record";
const char kBadCentral[] = "bad central file record";
const char kTruncated[] = "truncated central directory";
const char kZip64[] = "ZIP64 archives are not supported";

// Appends code point c (at most 0x10FFFF) as UTF-8; zero as Tcl's C0 80.
void AppendUtf8(std::string *out, uint32_t c) {
    if (c == 0) {
        out->append("\xC0\x80");
    } else if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Decodes UTF-8 into out (each character again as UTF-8, a zero as C0 80);
// false at the first byte that does not start a well-formed sequence.
bool DecodeUtf8(std::string_view bytes, std::string *out) {
    size_t pos = 0;
    while (pos < bytes.size()) {
        uint32_t c = 0;
        size_t length = archivefs::DecodeChar(bytes, pos, &c);
        if (length == 1 && c >= 0x80) return false;
        AppendUtf8(out, c);
        pos += length;
    }
    return true;
}

// The seconds that a DOS time's minute and second fields add to its hour.
int MinutesAndSeconds(uint16_t dosTime) { return 60 * ((dosTime >> 5) & 0x3F) + 2 * (dosTime & 0x1F); }

// mktime of now's fields with the DOS date and the given time of day.
int64_t LocalTime(uint16_t dosDate, int hour, int minute, int second, const std::tm &now) {
    std::tm fields = now;
    fields.tm_year = 80 + (dosDate >> 9);
    fields.tm_mon = ((dosDate >> 5) & 0x0F) - 1;
    fields.tm_mday = dosDate & 0x1F;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return static_cast<int64_t>(std::mktime(&fields));
}

// Dates run to 2107, past what 32 bits hold from 2038 on: such times wrap,
// as the field's width says they must.
int32_t ToInt32(int64_t seconds) { return static_cast<int32_t>(static_cast<uint32_t>(seconds)); }

}  // namespace

archivefs::Method MethodOfCode(uint16_t code) {
    switch (code) {
    case kMethodStored: return archivefs::Method::Stored;
    case kMethodDeflated: return archivefs::Method::Deflate;
    default: return archivefs::Method::Unsupported;
    }
}

uint32_t ReadField(const uint8_t *record, ZipField field) {
    const uint8_t *p = record + field.offset;
    uint32_t value = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
    if (field.width == 4) value |= static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    return value;
}

namespace {

// Finds the end record: in the file's last 22 bytes, or further back when an
// archive comment follows it. Scanning backwards, the first signature whose
// comment length reaches exactly to the end of the file is the record (so a
// signature inside the comment text is passed over unless it fits that
// well). Returns its position, or -1.
int64_t FindEndRecord(RandomSource &source, int64_t size) {
    const int64_t recordSize = static_cast<int64_t>(end_field::kSize);
    if (size < recordSize) return -1;
    constexpr int64_t kMaxComment = 0xFFFF;
    const int64_t first = std::max<int64_t>(0, size - recordSize - kMaxComment);
    std::vector<uint8_t> tail(static_cast<size_t>(size - first));
    if (source.ReadAt(first, tail.data(), tail.size()) != static_cast<long>(tail.size())) return -1;
    for (int64_t at = size - recordSize; at >= first; --at) {
        const uint8_t *record = tail.data() + (at - first);
        if (ReadField(record, kSignatureField) != end_field::kSignature) continue;
        if (ReadField(record, end_field::kCommentLength) == static_cast<uint32_t>(size - recordSize - at)) {
            return at;
        }
    }
    return -1;
}

}  // namespace

Result<ZipEndRecord> ReadEndRecord(RandomSource &source) {
    const int64_t size = source.Size();
    const int64_t position = FindEndRecord(source, size);
    if (position < 0) return MakeError(kBadEnd);
    uint8_t raw[end_field::kSize];
    if (source.ReadAt(position, raw, sizeof raw) != static_cast<long>(sizeof raw)) return MakeError(kBadEnd);
    ZipEndRecord end;
    end.position = position;
    end.recordCount = static_cast<uint16_t>(ReadField(raw, end_field::kDiskRecords));
    end.directorySize = ReadField(raw, end_field::kDirectorySize);

    // A ZIP64 archive keeps its real counts in records this reader does not
    // know; its end record carries markers, or a locator stands before it.
    const int64_t locatorSize = static_cast<int64_t>(zip64_locator_field::kSize);
    uint8_t locator[4];
    bool hasLocator = end.position >= locatorSize &&
                      source.ReadAt(end.position - locatorSize, locator, sizeof locator) ==
                          static_cast<long>(sizeof locator) &&
                      ReadField(locator, kSignatureField) == zip64_locator_field::kSignature;
    if (hasLocator || end.recordCount == kZip64Count ||
        ReadField(raw, end_field::kTotalRecords) == kZip64Count || end.directorySize == kZip64Value ||
        ReadField(raw, end_field::kDirectoryOffset) == kZip64Value) {
        return MakeError(kZip64);
    }
    if (end.directorySize > end.position) return MakeError(kTruncated);
    return end;
}

Status WalkCentralDirectory(RandomSource &source, const ZipEndRecord &end,
                            const std::function<Status(const CentralRecord &)> &visit) {
    const int64_t fixedSize = static_cast<int64_t>(central_field::kSize);
    int64_t pos = end.position - static_cast<int64_t>(end.directorySize);
    if (pos < 0) return MakeError(kTruncated);
    uint8_t raw[central_field::kSize];
    std::string nameBytes;
    for (uint32_t i = 0; i < end.recordCount; ++i) {
        // The directory holds fewer records than the end record counts.
        if (end.position - pos < fixedSize) return MakeError(kTruncated);
        if (source.ReadAt(pos, raw, sizeof raw) != static_cast<long>(sizeof raw)) {
            return MakeError(kTruncated);
        }
        if (ReadField(raw, kSignatureField) != central_field::kSignature) return MakeError(kBadCentral);

        const size_t nameLength = ReadField(raw, central_field::kNameLength);
        const int64_t variable = static_cast<int64_t>(nameLength) +
                                 ReadField(raw, central_field::kExtraLength) +
                                 ReadField(raw, central_field::kCommentLength);
        if (end.position - pos - fixedSize < variable) return MakeError(kTruncated);

        CentralRecord record;
        record.flags = static_cast<uint16_t>(ReadField(raw, central_field::kFlags));
        record.method = static_cast<uint16_t>(ReadField(raw, central_field::kMethod));
        record.dosTime = static_cast<uint16_t>(ReadField(raw, central_field::kTime));
        record.dosDate = static_cast<uint16_t>(ReadField(raw, central_field::kDate));
        record.crc = ReadField(raw, central_field::kCrc);
        record.compressedSize = ReadField(raw, central_field::kCompressedSize);
        record.uncompressedSize = ReadField(raw, central_field::kUncompressedSize);
        record.localHeaderOffset = ReadField(raw, central_field::kLocalHeaderOffset);
        if (record.compressedSize == kZip64Value || record.uncompressedSize == kZip64Value ||
            record.localHeaderOffset == kZip64Value ||
            ReadField(raw, central_field::kDiskStart) == kZip64Count) {
            return MakeError(kZip64);
        }

        nameBytes.resize(nameLength);
        if (nameLength > 0 &&
            source.ReadAt(pos + fixedSize, &nameBytes[0], nameLength) != static_cast<long>(nameLength)) {
            return MakeError(kTruncated);
        }
        if (!nameBytes.empty() && nameBytes.back() == '/') {
            record.isDirectory = true;
            nameBytes.pop_back();
        }
        record.name = DecodeName(reinterpret_cast<const uint8_t *>(nameBytes.data()), nameBytes.size(),
                                 (record.flags & kFlagUtf8Name) != 0);

        Status visited = visit(record);
        if (!visited) return visited;
        pos += fixedSize + variable;
    }
    return Status::Ok();
}

std::string DecodeName(const uint8_t *bytes, size_t length, bool utf8Flag) {
    std::string name;
    name.reserve(length + length / 4);
    if (utf8Flag && DecodeUtf8(std::string_view(reinterpret_cast<const char *>(bytes), length), &name)) {
        return name;
    }
    name.clear();
    for (size_t i = 0; i < length; ++i) AppendUtf8(&name, bytes[i]);
    return name;
}

int32_t DosTimeToUnix(uint16_t dosDate, uint16_t dosTime, const std::tm &now) {
    return ToInt32(LocalTime(dosDate, dosTime >> 11, (dosTime >> 5) & 0x3F, 2 * (dosTime & 0x1F), now));
}

int32_t DosClock::ToUnix(uint16_t dosDate, uint16_t dosTime) {
    const uint32_t key = static_cast<uint32_t>(dosDate) << 5 | (dosTime >> 11);
    auto [slot, added] = hourStarts_.try_emplace(key, 0);
    if (added) slot->second = LocalTime(dosDate, dosTime >> 11, 0, 0, now_);
    // mktime's error value is no time to add to.
    if (slot->second == -1) return DosTimeToUnix(dosDate, dosTime, now_);
    return ToInt32(slot->second + MinutesAndSeconds(dosTime));
}

Result<MemberData> LocateMemberData(StreamSource &source, const MemberInfo &member) {
    uint8_t raw[local_field::kSize];
    if (member.localHeaderOffset < 0 || source.Seek(member.localHeaderOffset) != member.localHeaderOffset ||
        source.Read(raw, sizeof raw) != static_cast<long>(sizeof raw) ||
        ReadField(raw, kSignatureField) != local_field::kSignature) {
        return MakeError(kBadCentral);
    }
    const uint16_t flags = static_cast<uint16_t>(ReadField(raw, local_field::kFlags));
    if ((flags & kFlagEncrypted) || member.encrypted) {
        return MakeError("encrypted members are not supported");
    }
    MemberData data;
    data.method = static_cast<uint16_t>(ReadField(raw, local_field::kMethod));
    for (uint16_t method : {data.method, member.method}) {
        if (method != kMethodStored && method != kMethodDeflated) {
            return MakeError("compression method " + std::to_string(method) + " is not supported");
        }
    }
    // The central directory's sizes govern reading: they are what the file
    // system reports. Without a data descriptor (flag bit 3) the local header
    // must say the same, or one of the two lies about where the data ends;
    // ZIP64 markers there (a writer that did not know the size in advance)
    // defer to the central directory.
    const uint32_t localCompressed = ReadField(raw, local_field::kCompressedSize);
    const uint32_t localUncompressed = ReadField(raw, local_field::kUncompressedSize);
    const bool deferred = (flags & kFlagDataDescriptor) || localCompressed == kZip64Value ||
                          localUncompressed == kZip64Value;
    if (!deferred && (localCompressed != member.compressedSize || localUncompressed != member.uncompressedSize)) {
        return MakeError("local file header disagrees with the central directory");
    }
    data.compressedSize = member.compressedSize;
    data.uncompressedSize = member.uncompressedSize;
    data.dataOffset = member.localHeaderOffset + static_cast<int64_t>(local_field::kSize) +
                      ReadField(raw, local_field::kNameLength) + ReadField(raw, local_field::kExtraLength);
    return data;
}

}  // namespace bootnest::zvfs
