// signed_image.cpp -- finds the archive's end before the certificate table of
// a signed PE image (Microsoft PE/COFF: DOS header, "PE\0\0", file header,
// optional header with its data directories).
#include "crapvfs/signed_image.h"

#include <cstring>

#include "crapvfs/crap_record.h"

namespace bootnest::crapvfs {

namespace {

constexpr int64_t kPeOffsetField = 0x3c;       // e_lfanew in the DOS header
constexpr int64_t kFileHeaderSize = 20;        // after the "PE\0\0" signature
constexpr uint16_t kPe32Magic = 0x10b;
constexpr uint16_t kPe32PlusMagic = 0x20b;
constexpr uint32_t kSecurityDirectory = 4;     // the certificate table's slot
constexpr int64_t kTableAlignment = 8;         // tables start on 8-byte bounds

uint32_t Little(const uint8_t *p, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; i--) value = (value << 8) | p[i];
    return value;
}

bool ReadExact(RandomSource &source, int64_t pos, void *buf, size_t n) {
    return pos >= 0 && source.ReadAt(pos, buf, n) == static_cast<long>(n);
}

// The security directory's file offset and size, or false when source is no
// PE image or has none.
bool SecurityDirectory(RandomSource &source, int64_t *offset, int64_t *size) {
    uint8_t dos[2];
    uint8_t field[4];
    if (!ReadExact(source, 0, dos, 2) || std::memcmp(dos, "MZ", 2) != 0) return false;
    if (!ReadExact(source, kPeOffsetField, field, 4)) return false;
    const int64_t pe = Little(field, 4);
    uint8_t headers[4 + kFileHeaderSize + 2];
    if (!ReadExact(source, pe, headers, sizeof headers) || std::memcmp(headers, "PE\0\0", 4) != 0) {
        return false;
    }
    const int64_t optional = pe + 4 + kFileHeaderSize;
    const uint32_t optionalSize = Little(headers + 4 + 16, 2);
    const uint16_t magic = static_cast<uint16_t>(Little(headers + 4 + kFileHeaderSize, 2));
    // Where the directory count and the directories sit in each header form.
    int64_t countField;
    if (magic == kPe32Magic) {
        countField = 92;
    } else if (magic == kPe32PlusMagic) {
        countField = 108;
    } else {
        return false;
    }
    if (!ReadExact(source, optional + countField, field, 4)) return false;
    const uint32_t count = Little(field, 4);
    const int64_t entry = countField + 4 + 8 * static_cast<int64_t>(kSecurityDirectory);
    if (count <= kSecurityDirectory || entry + 8 > optionalSize) return false;
    uint8_t directory[8];
    if (!ReadExact(source, optional + entry, directory, 8)) return false;
    // Unlike the other directories, this one holds a file offset, not an
    // address in memory.
    *offset = Little(directory, 4);
    *size = Little(directory + 4, 4);
    return *offset != 0 && *size != 0;
}

}  // namespace

long CutSource::ReadAt(int64_t pos, void *buf, size_t n) {
    if (pos < 0) return -1;
    if (pos >= end_) return 0;
    if (static_cast<uint64_t>(end_ - pos) < n) n = static_cast<size_t>(end_ - pos);
    return source_.ReadAt(pos, buf, n);
}

int64_t ArchiveEndBeforeSignature(RandomSource &source) {
    const int64_t fileSize = source.Size();
    int64_t table = 0;
    int64_t tableSize = 0;
    if (fileSize <= 0 || !SecurityDirectory(source, &table, &tableSize)) return -1;
    if (table + tableSize != fileSize) return -1;
    // The table starts on an 8-byte bound: the signer pads the file with up
    // to 7 zeros first.
    uint8_t tail[kRecordSize + kTableAlignment - 1];
    const int64_t tailStart = table - static_cast<int64_t>(sizeof tail);
    if (tailStart < 0 || !ReadExact(source, tailStart, tail, sizeof tail)) return -1;
    for (int64_t padding = 0; padding < kTableAlignment; padding++) {
        const uint8_t *record = tail + sizeof tail - padding - kRecordSize;
        if (padding > 0 && tail[sizeof tail - padding] != 0) break;
        if (std::memcmp(record, "CRAP", 4) == 0) return table - padding;
    }
    return -1;
}

int64_t ArchiveEnd(RandomSource &source) {
    const int64_t fileSize = source.Size();
    uint8_t magic[4];
    if (fileSize >= static_cast<int64_t>(kRecordSize) &&
        ReadExact(source, fileSize - static_cast<int64_t>(kRecordSize), magic, 4) &&
        std::memcmp(magic, "CRAP", 4) == 0) {
        return fileSize;
    }
    const int64_t beforeSignature = ArchiveEndBeforeSignature(source);
    return beforeSignature >= 0 ? beforeSignature : fileSize;
}

}  // namespace bootnest::crapvfs
