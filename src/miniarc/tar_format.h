// tar_format.h -- the POSIX ustar header the TAR writer produces: octal
// fields, the name split into name and prefix, the header checksum.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/result.h"

namespace bootnest::miniarc {

constexpr size_t kTarBlock = 512;
using TarHeader = std::array<uint8_t, kTarBlock>;

enum class TarType { Regular, Directory, Symlink, Special };

struct TarEntrySpec {
    std::string name;        // as passed; normalised here
    TarType type = TarType::Regular;
    int64_t mode = 0;        // written as given (permissions or the status mode)
    int64_t uid = 0;
    int64_t gid = 0;
    int64_t size = 0;        // regular files only
    int64_t mtime = 0;
    std::string linkTarget;  // symbolic links only
    std::string uname = "root";
    std::string gname = "root";
};

// Writes value in octal, zero-padded to width - 1 digits, and a zero byte.
// Fails with "failed to store integer value: octal too long" when the value
// is negative or needs more digits; the field is then left as it was.
Status FormatOctal(int64_t value, size_t width, uint8_t *field);

// Builds the header block. Fails, writing nothing anywhere, with
// "filename too long" (more than 255 bytes as passed), when the name cannot
// be split into the name and prefix fields, when a directory's name would
// not leave room for its "/" and terminator, when the link target exceeds
// its field, when the size needs more than 11 octal digits, or with the
// octal message for a field that cannot hold its value.
Result<TarHeader> EncodeTarHeader(const TarEntrySpec &spec);

// The sum of the header's bytes with the checksum field taken as spaces.
uint32_t TarChecksum(const TarHeader &header);

}  // namespace bootnest::miniarc
