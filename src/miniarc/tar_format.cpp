// tar_format.cpp -- ustar headers: fields, name split and checksum.
#include "miniarc/tar_format.h"

#include <cstring>

#include "miniarc/crap_writer.h"

namespace bootnest::miniarc {

namespace {

// A field's byte offset and width within the 512-byte header block.
struct TarField {
    size_t offset;
    size_t width;
};

// Each offset is the previous field's offset plus its width, e.g. 0 + 100 = 100 for the mode. The
// exception is a 16-byte gap after gname (297 + 32 = 329, prefix at 345), which stays zero, as do
// the 12 bytes after the prefix ends at 500.
constexpr TarField kName{0, 100};
constexpr TarField kMode{100, 8};
constexpr TarField kUid{108, 8};
constexpr TarField kGid{116, 8};
constexpr TarField kSize{124, 12};
constexpr TarField kMtime{136, 12};
constexpr TarField kChecksum{148, 8};
constexpr TarField kTypeflag{156, 1};
constexpr TarField kLinkname{157, 100};
constexpr TarField kMagic{257, 6};
constexpr TarField kVersion{263, 2};
constexpr TarField kUname{265, 32};
constexpr TarField kGname{297, 32};
constexpr TarField kPrefix{345, 155};

// EncodeTarHeader checks this against spec.name before it is normalised, so a longer name fails
// even if normalising would shorten it.
constexpr size_t kMaxPassedName = 255;

// No terminator is written. Text as wide as the field fills it exactly, and longer text is cut.
// Shorter text ends in zeros only because EncodeTarHeader starts from a zero-filled header.
void PutText(TarHeader &header, TarField field, const std::string &text) {
    size_t n = text.size() < field.width ? text.size() : field.width;
    std::memcpy(header.data() + field.offset, text.data(), n);
}

Status PutOctal(TarHeader &header, TarField field, int64_t value) {
    return FormatOctal(value, field.width, header.data() + field.offset);
}

// Special, and any other type, gets a zero byte.
char Typeflag(TarType type) {
    switch (type) {
    case TarType::Regular: return '0';
    case TarType::Directory: return '5';
    case TarType::Symlink: return '2';
    default: return 0;
    }
}

Error CannotSplit(const std::string &name) {
    return MakeError("filename too long: \"" + name +
                     "\" does not split into the 100-byte name and 155-byte prefix fields");
}

// Places the name in the name field, or its part after the last "/" there
// and the part before it in the prefix field. Directories get their "/".
Status PlaceName(TarHeader &header, const TarEntrySpec &spec) {
    // The split is tried only when the name as passed exceeds 100 bytes. The parts are taken from
    // the normalised name.
    std::string name = NormaliseEntryName(spec.name);
    std::string last = name, prefix;
    if (spec.name.size() > kName.width) {
        // Split at the last slash, which goes in neither field. For example, a 120-byte name with
        // its last slash at index 90 gives a 90-byte prefix and a 29-byte name. With no slash, the
        // whole name stays in last and fails at the next check.
        size_t slash = name.rfind('/');
        if (slash != std::string::npos) {
            prefix = name.substr(0, slash);
            last = name.substr(slash + 1);
        }
        // An empty last means the name ended in "/".
        if (last.empty() || last.size() > kName.width || prefix.size() > kPrefix.width) {
            return CannotSplit(spec.name);
        }
    }
    if (spec.type == TarType::Directory) {
        // The "/" and a terminating zero must fit beside the name.
        if (last.size() + 2 > kName.width) {
            return MakeError("directory name too long: \"" + spec.name + "\"");
        }
        // At most 99 bytes are written, so the field's 100th byte stays zero.
        last += '/';
    }
    PutText(header, kName, last);
    PutText(header, kPrefix, prefix);
    return Status::Ok();
}

}  // namespace

// The digits are filled from the lowest up, right to left. For example, 420 with width 8 gives the
// seven digits "0000644" and then the zero byte.
Status FormatOctal(int64_t value, size_t width, uint8_t *field) {
    constexpr const char *kMessage = "failed to store integer value: octal too long";
    // A width below 2 leaves no room for any digit.
    if (value < 0 || width < 2) return MakeError(kMessage);
    size_t digits = width - 1;
    char text[24];
    uint64_t rest = static_cast<uint64_t>(value);
    for (size_t i = digits; i-- > 0;) {
        text[i] = static_cast<char>('0' + (rest & 7));
        rest >>= 3;
    }
    // Leftover bits mean the value needs more digits than the field holds. The field is untouched
    // because the text is copied only after this check.
    if (rest != 0) return MakeError(kMessage);
    std::memcpy(field, text, digits);
    field[digits] = 0;
    return Status::Ok();
}

// The sum is of unsigned bytes. Counting the 8 checksum bytes as spaces (8 × 32 = 256) gives the
// same sum before and after the checksum is stored.
uint32_t TarChecksum(const TarHeader &header) {
    uint32_t sum = 0;
    for (size_t i = 0; i < header.size(); ++i) {
        bool inField = i >= kChecksum.offset && i < kChecksum.offset + kChecksum.width;
        sum += inField ? static_cast<uint32_t>(' ') : header[i];
    }
    return sum;
}

Result<TarHeader> EncodeTarHeader(const TarEntrySpec &spec) {
    if (spec.name.size() > kMaxPassedName) return MakeError("filename too long");
    // Zero-filled, so every field not set below stays zero.
    TarHeader header{};
    if (Status s = PlaceName(header, spec); !s) return s.error();
    // Entries other than regular files get size 0, whatever spec.size holds.
    int64_t size = spec.type == TarType::Regular ? spec.size : 0;
    if (Status s = PutOctal(header, kMode, spec.mode); !s) return s.error();
    if (Status s = PutOctal(header, kUid, spec.uid); !s) return s.error();
    if (Status s = PutOctal(header, kGid, spec.gid); !s) return s.error();
    // Twelve bytes leave 11 octal digits, at most 8^11 − 1 = 8589934591, one below 8 GiB.
    if (Status s = PutOctal(header, kSize, size); !s) {
        return MakeError("file too large for a TAR entry: 8 GiB or more");
    }
    if (Status s = PutOctal(header, kMtime, spec.mtime); !s) return s.error();
    // The five letters and their zero byte fill the 6-byte field.
    PutText(header, kMagic, std::string("ustar", 6));
    PutText(header, kVersion, "  ");
    PutText(header, kUname, spec.uname);
    PutText(header, kGname, spec.gname);
    header[kTypeflag.offset] = static_cast<uint8_t>(Typeflag(spec.type));
    if (spec.type == TarType::Symlink) {
        // A target of exactly 100 bytes is accepted and fills the field with no terminator.
        if (spec.linkTarget.size() > kLinkname.width) {
            return MakeError("link target too long: \"" + spec.linkTarget + "\"");
        }
        PutText(header, kLinkname, spec.linkTarget);
    }
    // Six octal digits, a zero byte and a space.
    uint8_t *checksum = header.data() + kChecksum.offset;
    // The sum is taken while the checksum field is still zero, which TarChecksum counts as spaces.
    // Width 7 writes six digits and a zero byte. Six digits hold up to 262143, above the largest
    // possible sum of 512 × 255 = 130560, so this cannot fail.
    if (Status s = FormatOctal(TarChecksum(header), 7, checksum); !s) return s.error();
    // The field's eighth byte becomes a space.
    checksum[7] = ' ';
    return header;
}

}  // namespace bootnest::miniarc
