// payload_builder.cpp -- collecting the files to install and packing them
// into compressed solid blocks.
#include "setup/payload_builder.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <map>
#include <set>
#include <thread>

#include "commands/digest_text.h"
#include "commands/sha1.h"
#include "platform/platform.h"
#include "setup/block_plan.h"

namespace bootnest::setup {

namespace fs = std::filesystem;

namespace {

// Glob matching of one path component: "*", "?" and "[...]", case kept.
bool Match(const char *pattern, const char *text) {
    // Each pattern character uses up one text character. '*' is handled separately and returns
    // from inside the loop.
    for (; *pattern; ++pattern, ++text) {
        if (*pattern == '*') {
            while (pattern[1] == '*') ++pattern;
            for (const char *rest = text;; ++rest) {
                if (Match(pattern + 1, rest)) return true;
                if (!*rest) return false;
            }
        }
        // Text ran out while the pattern still has a non-star character, so there is no match.
        if (!*text) return false;
        // A bracket holds single characters and ranges like "a-z", negated by a leading '!' or
        // '^'. A '-' right before ']' or at the end is taken literally, and a bracket that is
        // never closed fails.
        if (*pattern == '[') {
            const char *p = pattern + 1;
            bool negate = *p == '!' || *p == '^';
            if (negate) ++p;
            bool found = false;
            for (; *p && *p != ']'; ++p) {
                if (p[1] == '-' && p[2] && p[2] != ']') {
                    if (*text >= *p && *text <= p[2]) found = true;
                    p += 2;
                } else if (*p == *text) {
                    found = true;
                }
            }
            // found == negate covers both cases: a plain bracket needs a hit, a negated one needs
            // none. pattern is then left on ']' for the loop to step past.
            if (!*p || found == negate) return false;
            pattern = p;
        } else if (*pattern != '?' && *pattern != *text) {
            return false;
        }
    }
    // The pattern is used up, so the match holds only if the text is too.
    return !*text;
}

bool HasWildcard(const std::string &text) { return text.find_first_of("*?[") != std::string::npos; }

// Empty components are dropped, so "/a//b/" gives {"a", "b"}. For an absolute source, Expand
// starts again from "/".
std::vector<std::string> Split(const std::string &path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        if (slash > start) parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// An empty side stands for the installation root, so JoinPath("", "x") is "x" rather than "/x".
std::string JoinPath(const std::string &a, const std::string &b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + "/" + b;
}

// Every existing path that the components from `index` on match below dir
// ("**" matches any depth of folders, itself included).
void Expand(const fs::path &dir, const std::vector<std::string> &parts, size_t index,
            std::vector<fs::path> *out) {
    // All components were used, so dir itself is a match.
    if (index == parts.size()) {
        out->push_back(dir);
        return;
    }
    const std::string &part = parts[index];
    std::error_code ec;
    // "**" first matches zero folders, then each subfolder in turn at the same index. Folders
    // reached through a symbolic link are not walked. Children are sorted so the matches come out
    // in the same order on every run.
    if (part == "**") {
        Expand(dir, parts, index + 1, out);
        std::vector<fs::path> children;
        for (auto &child : fs::directory_iterator(dir, ec)) {
            if (child.is_directory(ec) && !child.is_symlink(ec)) children.push_back(child.path());
        }
        std::sort(children.begin(), children.end());
        for (const fs::path &child : children) Expand(child, parts, index, out);
        return;
    }
    if (!HasWildcard(part)) {
        fs::path next = dir / fs::u8path(part);
        // symlink_status makes a link count as existing even when its target does not.
        if (fs::exists(fs::symlink_status(next, ec))) Expand(next, parts, index + 1, out);
        return;
    }
    std::vector<fs::path> matches;
    for (auto &child : fs::directory_iterator(dir, ec)) {
        std::string name = child.path().filename().u8string();
        // Names beginning with '.' are only matched by a component that begins with '.': "*" skips
        // ".git", ".*" matches it.
        if (name[0] == '.' && part[0] != '.') continue;
        if (Match(part.c_str(), name.c_str())) matches.push_back(child.path());
    }
    std::sort(matches.begin(), matches.end());
    for (const fs::path &match : matches) Expand(match, parts, index + 1, out);
}

uint32_t ModeOf(const fs::path &path) {
    std::error_code ec;
    // status follows a link. Masking with 07777 keeps the permission bits plus setuid, setgid and
    // sticky.
    return static_cast<uint32_t>(fs::status(path, ec).permissions()) & 07777;
}

// Turns the config's rules into PayloadItems, in rule order. Rule sets where_ and mode_, which
// Folder and Add use for messages and file modes. claimed_ lasts across all rules, so a path that
// one rule installs cannot be installed again by another.
class Collector {
public:
    Collector(const SetupConfig &config) : config_(config) {}

    Status Rule(const FileRule &rule) {
        where_ = config_.path + ":" + std::to_string(rule.line) + ": ";
        mode_ = rule.mode;
        if (!rule.dest.empty()) {
            Status checked = CheckRelativePath(rule.dest);
            if (!checked) return MakeError(where_ + checked.message());
        }
        fs::path base = fs::u8path(config_.baseDir);
        std::vector<fs::path> matches;
        bool pattern = HasWildcard(rule.source);
        fs::path sourcePath = fs::u8path(rule.source);
        // An absolute source is expanded from the filesystem root; a relative one from the
        // config's baseDir.
        if (sourcePath.is_absolute()) {
            std::vector<std::string> parts = Split(rule.source);
            Expand(fs::path("/"), parts, 0, &matches);
        } else {
            Expand(base, Split(rule.source), 0, &matches);
        }
        if (matches.empty()) {
            return MakeError(where_ + "no file or folder " + (pattern ? "matches \"" : "named \"") +
                             rule.source + "\" in " + config_.baseDir);
        }
        // A rename needs exactly one match, from a name rather than a pattern, and that match must
        // not be a folder.
        if (!rule.rename.empty() && (pattern || matches.size() != 1 ||
                                     fs::is_directory(fs::symlink_status(matches[0])))) {
            return MakeError(where_ + "name= renames a single file, not a folder or a pattern");
        }
        for (const fs::path &match : matches) {
            std::error_code ec;
            bool isDir = fs::is_directory(fs::symlink_status(match, ec));
            // A folder named as it is gives its contents; one found by a
            // pattern comes with its name.
            if (isDir && !pattern) {
                // Example: source "lib" with dest "x" puts lib/a at x/a, while source "li*" puts
                // it at x/lib/a, through the other branch.
                Status added = Folder(match, rule.dest);
                if (!added) return added;
            } else {
                std::string name = rule.rename.empty() ? match.filename().u8string() : rule.rename;
                Status added = Add(match, JoinPath(rule.dest, name));
                if (!added) return added;
            }
        }
        return Status::Ok();
    }

    std::vector<PayloadItem> items;

private:
    // Sorted children keep the order fixed. Add calls back into Folder for each subfolder, so the
    // tree is walked depth first, and each folder's item comes before its contents.
    Status Folder(const fs::path &dir, const std::string &dest) {
        std::vector<fs::path> children;
        std::error_code ec;
        for (auto &child : fs::directory_iterator(dir, ec)) children.push_back(child.path());
        // An unreadable folder fails here. Expand, by contrast, turns an unreadable folder into no
        // matches.
        if (ec) return MakeError(where_ + "cannot read folder " + dir.u8string() + ": " + ec.message());
        std::sort(children.begin(), children.end());
        for (const fs::path &child : children) {
            Status added = Add(child, JoinPath(dest, child.filename().u8string()));
            if (!added) return added;
        }
        return Status::Ok();
    }

    Status Add(const fs::path &source, const std::string &dest) {
        Status checked = CheckRelativePath(dest);
        if (!checked) return MakeError(where_ + checked.message());
        std::error_code ec;
        fs::file_status status = fs::symlink_status(source, ec);
        bool isDir = fs::is_directory(status);
        // The key is the destination path; the value records whether it was claimed as a folder.
        auto claim = claimed_.emplace(dest, isDir);
        if (!claim.second) {
            // Two rules may fill one folder; nothing else may come twice.
            if (isDir && claim.first->second) return Folder(source, dest);
            return MakeError(where_ + "\"" + dest + "\" is installed twice");
        }
        PayloadItem item;
        item.source = source.u8string();
        item.path = dest;
        if (fs::is_symlink(status)) {
            item.kind = PayloadItem::Kind::Link;
            // The target is kept as it is, not resolved. It must stay inside the installation
            // folder when read from dest's folder. Link items carry no mode.
            item.target = fs::read_symlink(source, ec).u8string();
            Status inside = CheckLinkTarget(item.target, dest);
            if (!inside) return MakeError(where_ + inside.message());
        } else if (fs::is_directory(status)) {
            item.kind = PayloadItem::Kind::Dir;
            item.mode = ModeOf(source);
            // The folder's item goes in before its contents are added.
            items.push_back(item);
            return Folder(source, dest);
        } else if (fs::is_regular_file(status)) {
            item.kind = PayloadItem::Kind::File;
            // A rule's mode (0 or more) replaces the source file's own mode for files only;
            // folders always keep ModeOf.
            item.mode = mode_ >= 0 ? static_cast<uint32_t>(mode_) : ModeOf(source);
            item.size = fs::file_size(source, ec);
            if (ec) return MakeError(where_ + "cannot read " + item.source + ": " + ec.message());
            // Without a readable time the file carries kNoTime, and the manifest line then has no
            // MTIME field.
            if (!platform::FileModifiedTime(item.source, &item.mtime)) item.mtime = kNoTime;
        } else {
            return MakeError(where_ + item.source + " is neither a file, a folder nor a link");
        }
        items.push_back(item);
        return Status::Ok();
    }

    const SetupConfig &config_;
    std::string where_;
    int mode_ = -1;
    std::map<std::string, bool> claimed_;  // path -> is a folder
};

// Takes the text after the last dot of the last component: "x.tar.gz" gives "gz", ".bashrc" gives
// "bashrc", "a.b/c" gives "".
std::string Extension(const std::string &path) {
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    return path.substr(dot + 1);
}

// Files whose bytes are compressed already. They go into blocks of their
// own, so that the blocks of other files stay dense. To LZMA they are mostly
// literals, which cost the decoder far more than they save, except where one
// nearly repeats another (FindNearCopies): only those are compressed.
bool IsCompressed(const std::string &extension) {
    static const std::set<std::string> kinds = {
        "7z", "bz2", "gif", "gz", "jar", "jpeg", "jpg", "lz", "lzma", "mp3", "mp4", "ogg",
        "png", "tbz", "tgz", "txz", "webp", "whl", "woff", "woff2", "xz", "zip", "zst"};
    std::string lower;
    // Only ASCII letters are lowered, so "PNG" and "Png" both match "png".
    for (char c : extension) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return kinds.count(lower) > 0;
}

// Zero-padded to four digits: block 3 is named "0003".
std::string BlockName(size_t index) {
    char name[24];
    std::snprintf(name, sizeof name, "%04zu", index);
    return name;
}

// The bytes of a file that go into one block: all of it, or for a file
// larger than a block one stretch of it.
struct Piece {
    // Points into the caller's items vector, which must outlive every Piece.
    const PayloadItem *item;
    uint64_t offset = 0;
    uint64_t size = 0;
    bool Whole() const { return offset == 0 && size == item->size; }
};

// Reads one block's pieces into memory and digests the whole files among
// them (a file in pieces is digested on its own).
Status FillBlock(const std::vector<Piece> &pieces, std::vector<uint8_t> *data,
                 std::vector<std::string> *digests) {
    // Pieces are appended one after another, so a piece's offset in the block is the sum of the
    // sizes before it; BuildPayload adds them up the same way for the manifest.
    for (const Piece &piece : pieces) {
        const PayloadItem *item = piece.item;
        size_t start = data->size();
        data->resize(start + piece.size);
        std::ifstream in(fs::u8path(item->source), std::ios::binary);
        in.seekg(static_cast<std::streamoff>(piece.offset));
        in.read(reinterpret_cast<char *>(data->data() + start), static_cast<std::streamsize>(piece.size));
        // A file that shrank since it was collected fails the gcount check. One that grew fails on
        // its last piece, where peek still finds a byte.
        bool last = piece.offset + piece.size == item->size;
        if (!in || static_cast<uint64_t>(in.gcount()) != piece.size || (last && in.peek() != EOF)) {
            return MakeError("cannot read " + item->source + " whole (did it change?)");
        }
        if (!piece.Whole()) {
            // An empty string keeps digests parallel to pieces, so digests[i] still belongs to
            // piece i.
            digests->emplace_back();
            continue;
        }
        commands::Sha1Digest digest = commands::Sha1(data->data() + start, piece.size);
        digests->push_back(commands::DigestText(digest.data(), digest.size(), 4));
    }
    return Status::Ok();
}

Result<std::string> DigestFile(const std::string &path) {
    std::ifstream in(fs::u8path(path), std::ios::binary);
    if (!in) return MakeError("cannot read " + path);
    commands::Sha1Context context;
    std::vector<char> buffer(1 << 20);
    // The last read falls short and sets failbit, but gcount still counts the bytes it got. bad()
    // then tells a read error apart from the normal end of file.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        context.Update(buffer.data(), static_cast<size_t>(in.gcount()));
    }
    if (in.bad()) return MakeError("cannot read " + path);
    commands::Sha1Digest digest = context.Finish();
    return commands::DigestText(digest.data(), digest.size(), 4);
}

// Files with the same bytes as an earlier one in files: each pair is
// {repeat, the first}. The repeats are taken out of files. Only files whose
// size another file shares are read for their digest.
Result<std::vector<std::pair<const PayloadItem *, const PayloadItem *>>> TakeRepeats(
    std::vector<const PayloadItem *> *files) {
    // Sizes are counted first, so a file whose size no other file has is never read. Duplicates
    // are keyed by size and digest, and the earliest file in the given order is the one kept.
    // Example: sizes 5, 5 and 7; the 7 is kept unread, both 5s are digested, and if they match the
    // second becomes {second, first}. Empty files are never treated as repeats.
    std::map<uint64_t, int> sizes;
    for (const PayloadItem *file : *files) ++sizes[file->size];
    std::map<std::pair<uint64_t, std::string>, const PayloadItem *> first;
    std::vector<std::pair<const PayloadItem *, const PayloadItem *>> repeats;
    std::vector<const PayloadItem *> kept;
    for (const PayloadItem *file : *files) {
        if (file->size == 0 || sizes[file->size] < 2) {
            kept.push_back(file);
            continue;
        }
        Result<std::string> digest = DigestFile(file->source);
        if (!digest) return digest.error();
        auto found = first.emplace(std::make_pair(file->size, *digest), file);
        if (found.second) {
            kept.push_back(file);
        } else {
            repeats.emplace_back(file, found.first->second);
        }
    }
    *files = std::move(kept);
    return repeats;
}

}  // namespace

Result<std::vector<PayloadItem>> CollectPayload(const SetupConfig &config) {
    Collector collector(config);
    // Rules run in config order, and the first rule that fails ends the collection.
    for (const FileRule &rule : config.files) {
        Status added = collector.Rule(rule);
        if (!added) return added.error();
    }
    return std::move(collector.items);
}

// Sorts the files, drops repeats, sorts out compressed kinds, plans blocks, and splits files
// larger than a block into their own run of blocks. Blocks are then filled and encoded on several
// threads, and the manifest is built last: block, file and copy records in block order.
Result<Payload> BuildPayload(const std::vector<PayloadItem> &items, const PayloadOptions &options) {
    Payload payload;
    std::vector<const PayloadItem *> files;
    for (const PayloadItem &item : items) {
        if (item.kind == PayloadItem::Kind::File) files.push_back(&item);
        if (item.kind == PayloadItem::Kind::Dir) payload.manifest.dirs.push_back({item.mode, item.path});
        if (item.kind == PayloadItem::Kind::Link) payload.manifest.links.push_back({item.target, item.path});
    }
    // Files of one kind next to each other: compressed ones apart, then by
    // extension, then by name; compressed ones of one name by size, so that
    // near copies meet.
    std::vector<bool> compressed(items.size());
    // Works only for pointers into items, which is all files holds, so the index selects an entry
    // of compressed and kinds.
    auto itemIndex = [&](const PayloadItem *item) { return static_cast<size_t>(item - items.data()); };
    for (const PayloadItem *file : files) compressed[itemIndex(file)] = IsCompressed(Extension(file->path));
    auto isCompressed = [&](const PayloadItem *item) { return compressed[itemIndex(item)]; };
    auto nameOf = [](const PayloadItem *item) { return item->path.substr(item->path.rfind('/') + 1); };
    std::stable_sort(files.begin(), files.end(), [&](const PayloadItem *a, const PayloadItem *b) {
        bool ca = isCompressed(a), cb = isCompressed(b);
        // Returning cb puts a before b only when b is compressed and a is not, so uncompressed
        // files come first.
        if (ca != cb) return cb;
        std::string ea = Extension(a->path), eb = Extension(b->path);
        if (ea != eb) return ea < eb;
        std::string na = nameOf(a), nb = nameOf(b);
        if (na != nb) return na < nb;
        if (ca && a->size != b->size) return a->size < b->size;
        return a->path < b->path;
    });
    // A file stored once is enough: the others are copies of it.
    auto repeats = TakeRepeats(&files);
    if (!repeats) return repeats.error();
    // Compressed files like no other go last, into blocks that are stored.
    auto firstCompressed = std::find_if(files.begin(), files.end(), isCompressed);
    std::vector<std::string> names;
    std::vector<uint64_t> sizes;
    for (auto it = firstCompressed; it != files.end(); ++it) {
        names.push_back(nameOf(*it));
        sizes.push_back((*it)->size);
    }
    std::vector<bool> near = FindNearCopies(names, sizes);
    std::vector<FileKind> kinds(items.size(), FileKind::Plain);
    for (auto it = firstCompressed; it != files.end(); ++it) {
        kinds[itemIndex(*it)] = near[static_cast<size_t>(it - firstCompressed)] ? FileKind::NearCopy
                                                                                : FileKind::Compressed;
    }
    auto kindOf = [&](const PayloadItem *item) { return kinds[itemIndex(item)]; };
    // Near copies go before the plain compressed files, and each group keeps the sorted order.
    std::stable_partition(firstCompressed, files.end(),
                          [&](const PayloadItem *item) { return kindOf(item) == FileKind::NearCopy; });

    std::vector<PlannedFile> planned;
    for (const PayloadItem *file : files) planned.push_back({file->size, kindOf(file)});
    // Near copies cost the decoder several times more a byte than other
    // files: their blocks are smaller, so that they spread over the cores.
    const uint64_t blockSize = std::max<uint64_t>(1, std::min(options.blockSize, kMaxBlockSize));
    BlockLimits limits;
    limits.blockSize = blockSize;
    limits.compressedBlockSize = std::max<uint64_t>(1, blockSize / 4);
    std::vector<size_t> starts = PlanBlocks(planned, limits);
    std::vector<std::vector<Piece>> blocks;
    std::vector<bool> storeAsIs;  // each block's: compressed files like no other
    for (size_t b = 0; b < starts.size(); ++b) {
        // starts holds the index in files where each block begins; the last block runs to the end
        // of files.
        size_t end = b + 1 < starts.size() ? starts[b + 1] : files.size();
        // Whether the block is stored raw depends on its first file's kind.
        bool store = planned[starts[b]].kind == FileKind::Compressed;
        const PayloadItem *first = files[starts[b]];
        if (end - starts[b] == 1 && first->size > blockSize) {
            // Larger than a block: blocks of its own, one after the other,
            // that the file runs through.
            for (uint64_t at = 0; at < first->size; at += blockSize) {
                blocks.emplace_back();
                blocks.back().push_back({first, at, std::min(blockSize, first->size - at)});
                storeAsIs.push_back(store);
            }
            continue;
        }
        blocks.emplace_back();
        for (size_t i = starts[b]; i < end; ++i) blocks.back().push_back({files[i], 0, files[i]->size});
        storeAsIs.push_back(store);
    }

    payload.stored.resize(blocks.size());
    // Each block starts with the chosen method; a worker sets '0' where it stores the bytes as
    // they are.
    payload.methods.assign(blocks.size(), options.method == BlockMethod::Lzma ? 'L' : 'Z');
    std::vector<std::vector<std::string>> digests(blocks.size());
    std::vector<Status> failures(blocks.size());
    // next hands out block indexes, and each slot of stored, methods, digests and failures is
    // written only by the thread that took its index, so no lock is needed. Once failed is set, no
    // new block is taken, though blocks already taken are finished.
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto worker = [&] {
        while (!failed.load()) {
            size_t index = next.fetch_add(1);
            if (index >= blocks.size()) return;
            std::vector<uint8_t> data;
            Status filledOk = FillBlock(blocks[index], &data, &digests[index]);
            if (!filledOk) {
                failures[index] = filledOk;
                failed = true;
                return;
            }
            if (storeAsIs[index]) {
                payload.methods[index] = '0';
                payload.stored[index] = std::move(data);
                continue;
            }
            // Data that does not get smaller by a fiftieth is stored: copying
            // it out costs nothing, expanding it costs the installer time.
            Result<std::vector<uint8_t>> stored = EncodeBlock(data, options.method, options.level);
            if (!stored) {
                failures[index] = stored.error();
                failed = true;
                return;
            }
            // Example: 1000 bytes must encode to under 980 to be kept; 980 or more is stored raw.
            // Empty data is always stored, since 0 >= 0.
            if (stored->size() >= data.size() - data.size() / 50) {
                payload.methods[index] = '0';
                payload.stored[index] = std::move(data);
            } else {
                payload.stored[index] = std::move(*stored);
            }
        }
    };
    // 0 threads means one per hardware thread, at least 1 because hardware_concurrency may report
    // 0. There are never more threads than blocks, and never fewer than one.
    unsigned threads = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    threads = std::min<unsigned>(threads, static_cast<unsigned>(std::max<size_t>(1, blocks.size())));
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < threads; ++i) pool.emplace_back(worker);
    for (std::thread &thread : pool) thread.join();
    // The first failure in block order is returned, not the first in time.
    for (const Status &failure : failures) {
        if (!failure) return failure.error();
    }

    // offset is added up in the same order FillBlock appended the pieces, so it matches the
    // layout, and the total becomes the block's size.
    for (size_t b = 0; b < blocks.size(); ++b) {
        uint64_t offset = 0;
        for (size_t i = 0; i < blocks[b].size(); ++i) {
            const Piece &piece = blocks[b][i];
            const PayloadItem *item = piece.item;
            // A file in pieces is listed once, in the block of its first.
            if (piece.offset == 0) {
                std::string digest = digests[b][i];
                // The first piece of a split file has no digest from FillBlock, so the whole file
                // is read again here and is listed with its full size.
                if (!piece.Whole()) {
                    Result<std::string> whole = DigestFile(item->source);
                    if (!whole) return whole.error();
                    digest = *whole;
                }
                payload.manifest.files.push_back({static_cast<uint32_t>(b), offset, item->size, item->mode,
                                                  digest, item->path, item->mtime});
            }
            offset += piece.size;
        }
        payload.manifest.blocks.push_back({BlockName(b), offset});
    }
    std::map<const PayloadItem *, size_t> index;
    // n counts in the order the file records were pushed above, so index maps each item to its
    // position in manifest.files.
    for (size_t b = 0, n = 0; b < blocks.size(); ++b) {
        for (const Piece &piece : blocks[b]) {
            if (piece.offset == 0) index[piece.item] = n++;
        }
    }
    for (const auto &[repeat, original] : *repeats) {
        size_t from = index.at(original);
        // A copy takes the digest of its file record, which ParseManifest checks for equality, but
        // keeps the repeat's own mode and time.
        payload.manifest.copies.push_back(
            {repeat->mode, payload.manifest.files[from].sha1, from, repeat->path, repeat->mtime});
    }
    return payload;
}

}  // namespace bootnest::setup
