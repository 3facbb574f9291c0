// zip_format.cpp -- ZIP headers as the writer lays them out (little-endian).
#include "miniarc/zip_format.h"

namespace bootnest::miniarc {

namespace {

// Written with Put32, so the low byte comes first on disk.
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint16_t kVersionNeeded = 20;  // deflate
constexpr uint16_t kMethodDeflate = 8;

// Low byte first: 0x1234 becomes 34 12.
void Put16(std::vector<uint8_t> &out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Low half first: 0x04034B50 becomes 50 4B 03 04.
void Put32(std::vector<uint8_t> &out, uint32_t value) {
    Put16(out, static_cast<uint16_t>(value));
    Put16(out, static_cast<uint16_t>(value >> 16));
}

// Bit 11 is the only flag ever set.
uint16_t Flags(const std::string &name) { return ZipNameIsUtf8(name) ? kZipUtf8Flag : 0; }

}  // namespace

DosDateTime DosTime(const std::tm *local) {
    DosDateTime result;
    // tm_year counts from 1900, so 80 is 1980.
    if (!local || local->tm_year < 80) {
        result.date = 1 | (1 << 5);  // 1980-01-01 00:00:00
        return result;
    }
    // The date's 7-bit year field counts 0 to 127 from 1980, so 207 (2107) is the last year it
    // holds.
    if (local->tm_year > 207) {
        result.date = static_cast<uint16_t>(31 | (12 << 5) | (127 << 9));
        result.time = static_cast<uint16_t>((58 / 2) | (59 << 5) | (23 << 11));
        return result;
    }
    // Seconds are stored halved, so odd values round down: 59 becomes 29, read back as 58.
    int seconds = local->tm_sec > 59 ? 59 : local->tm_sec;  // a leap second
    // Seconds/2 go in bits 0–4, minutes in 5–10, hours in 11–15. For example, 13:45:31 gives 15 +
    // 45 × 32 + 13 × 2048 = 28079.
    result.time = static_cast<uint16_t>(seconds / 2 + local->tm_min * 32 + local->tm_hour * 2048);
    // Day in bits 0–4, month 1–12 in bits 5–8, years since 1980 in bits 9–15.
    result.date = static_cast<uint16_t>(local->tm_mday + (local->tm_mon + 1) * 32 +
                                        (local->tm_year - 80) * 512);
    return result;
}

// Only looks for a byte at or above 0x80; the bytes are not checked to be valid UTF-8.
bool ZipNameIsUtf8(const std::string &name) {
    for (unsigned char c : name) {
        if (c >= 0x80) return true;
    }
    return false;
}

namespace {

// The fields from "version needed" to "extra field length", which the local
// and the central header share in this order.
void PutSharedFields(std::vector<uint8_t> &out, const ZipEntryFields &entry) {
    // The 26 bytes are ten fields of 2 or 4 bytes; the local header adds its signature for 30.
    Put16(out, kVersionNeeded);
    Put16(out, Flags(entry.name));
    Put16(out, kMethodDeflate);
    Put16(out, entry.modified.time);
    Put16(out, entry.modified.date);
    Put32(out, entry.crc);
    Put32(out, entry.compressedSize);
    Put32(out, entry.uncompressedSize);
    // The cast keeps the full length only because ZipAddfileObjCmd refuses names over kZipMaxName
    // first.
    Put16(out, static_cast<uint16_t>(entry.name.size()));
    Put16(out, 0);  // extra field length
}

}  // namespace

std::vector<uint8_t> EncodeZipLocalHeader(const ZipEntryFields &entry) {
    std::vector<uint8_t> out;
    out.reserve(kZipLocalHeaderSize + entry.name.size());
    Put32(out, kLocalSignature);
    PutSharedFields(out, entry);
    out.insert(out.end(), entry.name.begin(), entry.name.end());
    return out;
}

// 4 + 2 + 26 + 2 + 2 + 2 + 4 + 4 = 46 bytes. The caller appends the name.
std::vector<uint8_t> EncodeZipCentralHeader(const ZipEntryFields &entry) {
    std::vector<uint8_t> out;
    out.reserve(kZipCentralHeaderSize);
    Put32(out, kCentralSignature);
    Put16(out, 0);  // version made by: MS-DOS
    PutSharedFields(out, entry);
    Put16(out, 0);  // comment length
    Put16(out, 0);  // disk number start
    Put16(out, 0);  // internal attributes
    Put32(out, 0);  // external attributes
    // The offset where this entry's local header starts, so a reader can find it from the
    // directory.
    Put32(out, entry.localHeaderOffset);
    return out;
}

}  // namespace bootnest::miniarc
