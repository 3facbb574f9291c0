// zip_format.h -- the ZIP records the writer produces: local file header,
// central directory header, MS-DOS time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "common/result.h"

namespace bootnest::miniarc {

constexpr size_t kZipLocalHeaderSize = 30;
constexpr size_t kZipCentralHeaderSize = 46;
// The largest size or offset the 32-bit fields hold without ZIP64, whose
// marker is 0xFFFFFFFF.
constexpr uint64_t kZipMaxSize = 0xFFFFFFFEull;
constexpr size_t kZipMaxName = 0xFFFF;
// General purpose flag bit 11: the name is UTF-8.
constexpr uint16_t kZipUtf8Flag = 1u << 11;

struct DosDateTime {
    uint16_t time = 0;
    uint16_t date = 0;
};

// MS-DOS time and date of a broken-down local time. Years before 1980, a
// missing conversion (null) or years past 2107 give the format's bounds:
// 1980-01-01 00:00:00, or 2107-12-31 23:59:58.
DosDateTime DosTime(const std::tm *local);

struct ZipEntryFields {
    std::string name;          // bytes as stored (UTF-8)
    DosDateTime modified;
    uint32_t crc = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint32_t localHeaderOffset = 0;
};

// Whether a name needs flag bit 11: any byte outside ASCII.
bool ZipNameIsUtf8(const std::string &name);

// The 30-byte local header followed by the name.
std::vector<uint8_t> EncodeZipLocalHeader(const ZipEntryFields &entry);
// The 46-byte central directory header (without the name).
std::vector<uint8_t> EncodeZipCentralHeader(const ZipEntryFields &entry);

}  // namespace bootnest::miniarc
