// manifest.cpp -- reading and writing the payload manifest.
#include "setup/manifest.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <unordered_set>

namespace bootnest::setup {

namespace {

// Splits at every tab without merging, so empty fields are kept: "a\t\tb" gives three fields with
// an empty middle one, and a line without a tab gives one field. The result is never empty, which
// lets ParseManifest read f[0] without a size check.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (true) {
        size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

bool ParseUnsigned(std::string_view text, int base, uint64_t limit, uint64_t *out) {
    // More than 20 characters is refused before parsing. from_chars must use up the whole field,
    // so a sign, a space or a trailing letter fails. A value above limit also fails: "0755" in
    // base 8 is 493, which is under the 07777 limit of a mode.
    if (text.empty() || text.size() > 20) return false;
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc() || end != text.data() + text.size() || value > limit) return false;
    *out = value;
    return true;
}

// A modification time: decimal seconds, a sign allowed, not kNoTime.
bool ParseTime(std::string_view text, int64_t *out) {
    if (text.empty() || text.size() > 20) return false;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    // kNoTime marks a record without a time, so a written value equal to it is refused rather than
    // read back as "no time".
    if (ec != std::errc() || end != text.data() + text.size() || value == kNoTime) return false;
    *out = value;
    return true;
}

// The modification time field of a record that has one, after a separator.
std::string TimeField(int64_t mtime) {
    // The tab belongs to the field, so a record without a time loses both the number and its
    // separator. That gives the 7-field file line and the 5-field copy line that ParseManifest
    // tells apart by their field count.
    return mtime == kNoTime ? std::string() : std::to_string(mtime) + '\t';
}

bool IsDigest(std::string_view text) {
    // Exactly 40 characters, only 0-9 and lower-case a-f; upper case fails. Digests can then be
    // compared as plain text, as the copy check in ParseManifest does.
    if (text.size() != 40) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// to_chars in base 8 writes no leading 0 or prefix, so 0755 comes out as "755", which
// ParseUnsigned reads back in base 8. Sixteen characters hold any 32-bit value in octal, which
// needs at most 11 digits.
std::string Octal(uint32_t mode) {
    char buf[16];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, mode, 8);
    return std::string(buf, end);
}

// Per-block progress of the overlap check: where the previous file ended,
// and whether any file lies in the block yet.
struct BlockCursor {
    uint64_t end = 0;
    bool used = false;
};

}  // namespace

uint64_t Manifest::TotalBytes() const {
    uint64_t total = 0;
    for (const FileRecord &file : files) total += file.size;
    // A copy is installed as bytes of its own, so it counts its source file's size again;
    // copy.from must index files, as ParseManifest sees to.
    for (const CopyRecord &copy : copies) total += files[copy.from].size;
    return total;
}

Status CheckRelativePath(std::string_view path) {
    auto bad = [&](const char *why) {
        return MakeError("bad path \"" + std::string(path) + "\": " + why);
    };
    // Characters are checked first, then components: "a//b" fails with an empty component, and so
    // does "a/" through its empty last one. Any path whose second character is ':' counts as
    // having a drive, "x:y" included.
    if (path.empty()) return bad("empty");
    if (path.front() == '/') return bad("absolute");
    if (path.size() >= 2 && path[1] == ':') return bad("has a drive");
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7f) return bad("holds a control character");
        if (c == '\\') return bad("holds a backslash");
    }
    size_t start = 0;
    // Going up to size() inclusive makes the part after a trailing slash an empty component, so a
    // trailing slash is refused.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view part = path.substr(start, slash - start);
        if (part.empty()) return bad("has an empty component");
        if (part == "." || part == "..") return bad("has a . or .. component");
        start = slash + 1;
    }
    return Status::Ok();
}

Status CheckLinkTarget(std::string_view target, std::string_view linkPath) {
    auto bad = [&](const char *why) {
        return MakeError("bad link target \"" + std::string(target) + "\" of \"" +
                         std::string(linkPath) + "\": " + why);
    };
    if (target.empty()) return bad("empty");
    if (target.front() == '/' || (target.size() >= 2 && target[1] == ':')) return bad("absolute");
    for (unsigned char c : target) {
        if (c < 0x20 || c == 0x7f || c == '\\') return bad("holds a control character or backslash");
    }
    // Depth of the link's folder below the root, then walk the target.
    long depth = 0;
    // One level per slash in linkPath: a link at "a/b/l" sits at depth 2, and one at "l" at depth
    // 0.
    for (char c : linkPath) depth += c == '/';
    size_t start = 0;
    while (start <= target.size()) {
        size_t slash = target.find('/', start);
        if (slash == std::string_view::npos) slash = target.size();
        std::string_view part = target.substr(start, slash - start);
        // Worked example for a link at "a/b/l": "../../x" goes 2, 1, 0 and then 1, so it passes;
        // "../../../x" reaches -1 and fails. Empty parts and "." leave the depth alone.
        if (part == "..") {
            if (--depth < 0) return bad("leads out of the installation folder");
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = slash + 1;
    }
    return Status::Ok();
}

// Reads line by line. The first line must equal the header exactly, and later blank lines are
// skipped. Every record is picked by its first field and its field count. Each record can only
// refer to blocks and files from earlier lines. paths and filePaths hold views into text, so text
// must outlive the call; paths is shared by all kinds of record, so a folder and a file at one
// path clash.
Result<Manifest> ParseManifest(std::string_view text) {
    Manifest manifest;
    std::vector<BlockCursor> cursors;
    // blockEnds[i]: the bytes of the blocks before block i, all of them last.
    std::vector<uint64_t> blockEnds = {0};
    std::unordered_set<std::string_view> paths;
    std::unordered_map<std::string_view, size_t> filePaths;
    size_t lineNumber = 0;
    size_t pos = 0;
    bool sawHeader = false;
    while (pos < text.size()) {
        size_t newline = text.find('\n', pos);
        if (newline == std::string_view::npos) newline = text.size();
        std::string_view line = text.substr(pos, newline - pos);
        // A final newline moves pos to text.size(), which ends the loop without reading an extra
        // empty line; text without a final newline is read the same way.
        pos = newline + 1;
        ++lineNumber;
        auto fail = [&](const std::string &why) {
            return MakeError("manifest line " + std::to_string(lineNumber) + ": " + why);
        };
        if (!sawHeader) {
            if (line != kManifestHeader) return fail("not a payload manifest");
            sawHeader = true;
            continue;
        }
        if (line.empty()) continue;
        std::vector<std::string_view> f = SplitFields(line);
        auto claimPath = [&](std::string_view path) -> Status {
            Status checked = CheckRelativePath(path);
            if (!checked) return fail(checked.message());
            if (!paths.insert(path).second) return fail("\"" + std::string(path) + "\" given twice");
            return Status::Ok();
        };
        if (f[0] == "block" && f.size() == 3) {
            Block block;
            block.name = std::string(f[1]);
            Status checked = CheckRelativePath(block.name);
            if (!checked) return fail(checked.message());
            if (!ParseUnsigned(f[2], 10, kMaxBlockSize, &block.size)) return fail("bad block size");
            // Running sums: blocks of 10 and 20 bytes give blockEnds {0, 10, 30}, so blockEnds[i +
            // 1] is where block i ends.
            blockEnds.push_back(blockEnds.back() + block.size);
            manifest.blocks.push_back(std::move(block));
            cursors.emplace_back();
        } else if (f[0] == "dir" && f.size() == 3) {
            uint64_t mode;
            if (!ParseUnsigned(f[1], 8, 07777, &mode)) return fail("bad mode");
            Status claimed = claimPath(f[2]);
            if (!claimed) return claimed.error();
            manifest.dirs.push_back({static_cast<uint32_t>(mode), std::string(f[2])});
        } else if (f[0] == "file" && (f.size() == 7 || f.size() == 8)) {
            FileRecord file;
            // The time, where given, comes after the mode.
            if (f.size() == 8) {
                if (!ParseTime(f[5], &file.mtime)) return fail("bad modification time");
                f.erase(f.begin() + 5);
            }
            uint64_t block, mode;
            // The index is checked against the blocks declared so far, so a block line must come
            // before every file line that uses it.
            if (!ParseUnsigned(f[1], 10, UINT32_MAX, &block) || block >= manifest.blocks.size()) {
                return fail("bad block index");
            }
            uint64_t blockSize = manifest.blocks[block].size;
            // An offset equal to the block's size is allowed: the file then starts right at the
            // block's end, and all of its room lies in the following blocks.
            if (!ParseUnsigned(f[2], 10, blockSize, &file.offset)) return fail("bad offset");
            // A file may run on into the blocks that follow its own.
            uint64_t room = blockSize - file.offset + (blockEnds.back() - blockEnds[block + 1]);
            if (!ParseUnsigned(f[3], 10, room, &file.size)) {
                return fail("file runs past the end of its blocks");
            }
            if (!ParseUnsigned(f[4], 8, 07777, &mode)) return fail("bad mode");
            if (!IsDigest(f[5])) return fail("bad SHA-1 digest");
            // Files in one block must come in rising offset order. Zero-size files may share an
            // offset, because equal to end still passes.
            if (file.offset < cursors[block].end) return fail("file overlaps the one before it");
            // Where it runs on, it takes the following blocks from their
            // start: none of them may hold a file yet.
            uint64_t left = file.size - std::min(file.size, blockSize - file.offset);
            cursors[block].end = file.offset + file.size - left;
            cursors[block].used = true;
            for (size_t next = block + 1; left > 0; ++next) {
                // A block that a file runs into must be empty so far. Its cursor then records how
                // far the file reaches, so a later file in that block must start after it.
                if (cursors[next].used) return fail("file runs into a block that holds another");
                cursors[next].end = std::min(left, manifest.blocks[next].size);
                cursors[next].used = true;
                left -= cursors[next].end;
            }
            Status claimed = claimPath(f[6]);
            if (!claimed) return claimed.error();
            file.block = static_cast<uint32_t>(block);
            file.mode = static_cast<uint32_t>(mode);
            file.sha1 = std::string(f[5]);
            file.path = std::string(f[6]);
            // Keyed by a view into text, so a copy line can look up its FROM by the same text.
            filePaths.emplace(f[6], manifest.files.size());
            manifest.files.push_back(std::move(file));
        } else if (f[0] == "copy" && (f.size() == 5 || f.size() == 6)) {
            CopyRecord copy;
            // Once the time is taken out, a copy line has the same field positions with or without
            // it: mode, digest, FROM, path.
            if (f.size() == 6) {
                if (!ParseTime(f[2], &copy.mtime)) return fail("bad modification time");
                f.erase(f.begin() + 2);
            }
            uint64_t mode;
            if (!ParseUnsigned(f[1], 8, 07777, &mode)) return fail("bad mode");
            auto from = filePaths.find(f[3]);
            if (from == filePaths.end()) return fail("copy of \"" + std::string(f[3]) + "\", which no file line names");
            // The copy's digest is not checked by IsDigest itself; it has to equal, as text, the
            // digest already checked on its file line.
            if (manifest.files[from->second].sha1 != f[2]) return fail("copy with another digest than its file");
            Status claimed = claimPath(f[4]);
            if (!claimed) return claimed.error();
            copy.mode = static_cast<uint32_t>(mode);
            copy.sha1 = std::string(f[2]);
            copy.from = from->second;
            copy.path = std::string(f[4]);
            manifest.copies.push_back(std::move(copy));
        } else if (f[0] == "link" && f.size() == 3) {
            Status claimed = claimPath(f[2]);
            if (!claimed) return claimed.error();
            Status target = CheckLinkTarget(f[1], f[2]);
            if (!target) return fail(target.message());
            manifest.links.push_back({std::string(f[1]), std::string(f[2])});
        } else {
            return fail("unknown record \"" + std::string(f[0]) + "\" or wrong number of fields");
        }
    }
    // Only empty text reaches this point without the header: the loop never ran. A header alone
    // gives an empty manifest.
    if (!sawHeader) return MakeError("manifest line 1: not a payload manifest");
    return manifest;
}

// Writes blocks first and copies last, so every block index and every FROM path names an earlier
// line, as ParseManifest needs. A copy's FROM is written as the path of files[copy.from].
std::string FormatManifest(const Manifest &manifest) {
    std::string out = kManifestHeader;
    out += '\n';
    for (const Block &block : manifest.blocks) {
        out += "block\t" + block.name + '\t' + std::to_string(block.size) + '\n';
    }
    for (const DirRecord &dir : manifest.dirs) {
        out += "dir\t" + Octal(dir.mode) + '\t' + dir.path + '\n';
    }
    for (const FileRecord &file : manifest.files) {
        out += "file\t" + std::to_string(file.block) + '\t' + std::to_string(file.offset) + '\t' +
               std::to_string(file.size) + '\t' + Octal(file.mode) + '\t' + TimeField(file.mtime) + file.sha1 + '\t' +
               file.path + '\n';
    }
    for (const LinkRecord &link : manifest.links) {
        out += "link\t" + link.target + '\t' + link.path + '\n';
    }
    for (const CopyRecord &copy : manifest.copies) {
        out += "copy\t" + Octal(copy.mode) + '\t' + TimeField(copy.mtime) + copy.sha1 + '\t' + manifest.files[copy.from].path +
               '\t' + copy.path + '\n';
    }
    return out;
}

}  // namespace bootnest::setup
