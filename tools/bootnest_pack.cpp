// bootnest_pack.cpp -- bootnest-pack, the CRAP archive writer of the build and
// of everyone who attaches an application to the runtime.
//
//   bootnest-pack build [--stub STUB] --out OUT [--method M] [--layout 1|2] NAME=PATH...
//   bootnest-pack wrap --runtime RUNTIME --out OUT [--method M] [--layout 1|2]
//                      [--replace] NAME=PATH...
//   bootnest-pack list ARCHIVE
//
// "build" copies a runtime stub and appends an archive (without a stub it
// writes a stand-alone archive); "wrap" attaches an application to a
// finished runtime, reusing the runtime's bytes up to the end of its boot
// script verbatim; "list" shows what an archive holds. Every offset written
// is absolute, counted from the first byte of OUT. Entries are written
// through the runtime's own CRAP writer (src/miniarc), streaming in fixed
// buffers whatever the file sizes. Output goes to OUT.part first and is
// renamed over OUT only when complete, so a failed run never leaves a
// half-written file behind or clobbers an older OUT.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "setup_builder.h"
#include "archivefs/glob.h"
#include "archivefs/method.h"
#include "common/ascii.h"
#include "common/byte_source.h"
#include "common/result.h"
#include "crapvfs/crap_record.h"
#include "crapvfs/signed_image.h"
#include "miniarc/crap_writer.h"

#ifndef BOOTNEST_VERSION
#define BOOTNEST_VERSION "unknown"
#endif

namespace bootnest::pack {
namespace {

namespace fs = std::filesystem;
using crapvfs::EndRecord;
using crapvfs::FileRecord;
using crapvfs::kNameWidth;
using crapvfs::kRecordSize;

using crapvfs::kBootScript;
// What the boot script starts when the archive holds it at its root.
constexpr const char *kMainScript = "main.tcl";

constexpr const char *kBuildUsage =
    "usage: bootnest-pack build [--stub STUB] --out OUT [--method METHOD]"
    " [--method-for GLOB=METHOD]... [--layout 1|2] NAME=PATH...\n"
    "  Appends an archive of the NAME=PATH inputs to a copy of STUB (a runtime\n"
    "  without its archive); without --stub, OUT holds the archive alone.\n"
    "  --method-for gives entries whose names match GLOB another method (the\n"
    "  first that matches counts; letter case is ignored).\n";
constexpr const char *kWrapUsage =
    "usage: bootnest-pack wrap --runtime RUNTIME --out OUT [--method METHOD]"
    " [--method-for GLOB=METHOD]... [--layout 1|2] [--replace] NAME=PATH...\n"
    "  Attaches an application to a finished runtime; its main.tcl starts it.\n"
    "  --replace lets inputs replace entries of the runtime's archive.\n";
constexpr const char *kListUsage =
    "usage: bootnest-pack list ARCHIVE\n"
    "  One line per entry: method, file size, stored size, data offset, name.\n";
constexpr const char *kCommonUsage =
    "  METHOD: zlib (deflate, the default), lzma or none (store). NAME=PATH adds a\n"
    "  file as NAME, or every file below a directory under NAME/.\n";

std::string Quote(const std::string &text) { return "\"" + text + "\""; }

// ---------------------------------------------------------------------------
// Files

// An input file opened for reading, closed by its destructor. Sizes and
// positions are 64-bit.
class InputFile {
public:
    InputFile() = default;
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;
    ~InputFile() {
        if (file_) std::fclose(file_);
    }

    Status Open(const std::string &path) {
        std::error_code ec;
        uintmax_t size = fs::file_size(path, ec);
        if (ec) return MakeError("cannot read " + Quote(path) + ": " + ec.message());
        file_ = std::fopen(path.c_str(), "rb");
        if (!file_) return MakeError("cannot open " + Quote(path) + ": " + std::strerror(errno));
        path_ = path;
        size_ = static_cast<int64_t>(size);
        return Status::Ok();
    }

    int64_t Size() const { return size_; }
    const std::string &Path() const { return path_; }

    long ReadAt(int64_t pos, void *buf, size_t n) {
        if (pos < 0 || fseeko(file_, static_cast<off_t>(pos), SEEK_SET) != 0) return -1;
        size_t got = std::fread(buf, 1, n, file_);
        if (got < n && std::ferror(file_)) return -1;
        return static_cast<long>(got);
    }

private:
    std::FILE *file_ = nullptr;
    std::string path_;
    int64_t size_ = 0;
};

// An InputFile seen by the archive walk.
class FileSource final : public RandomSource {
public:
    explicit FileSource(InputFile &file) : file_(file) {}
    int64_t Size() override { return file_.Size(); }
    long ReadAt(int64_t pos, void *buf, size_t n) override { return file_.ReadAt(pos, buf, n); }

private:
    InputFile &file_;
};

// An InputFile read front to back from a position, for the encoders.
class FileReader final : public miniarc::ByteReader {
public:
    FileReader(InputFile &file, int64_t start) : file_(file), pos_(start) {}
    long Read(void *buf, size_t n) override {
        long got = file_.ReadAt(pos_, buf, n);
        if (got > 0) pos_ += got;
        return got;
    }
    std::string ReadError() const override {
        return "cannot read " + Quote(file_.Path()) + ": " + std::strerror(errno);
    }

private:
    InputFile &file_;
    int64_t pos_;
};

// The output file: written as OUT.part, renamed over OUT by Commit. Dropped
// without Commit, it removes the partial file.
class OutputFile final : public miniarc::SeekableWriter {
public:
    OutputFile() = default;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    ~OutputFile() override {
        if (file_) std::fclose(file_);
        if (!committed_ && !partPath_.empty()) {
            std::error_code ec;
            fs::remove(partPath_, ec);
        }
    }

    Status Open(const std::string &path) {
        path_ = path;
        partPath_ = path + ".part";
        file_ = std::fopen(partPath_.c_str(), "wb");
        if (!file_) {
            partPath_.clear();
            return MakeError("cannot create " + Quote(path) + ": " + std::strerror(errno));
        }
        return Status::Ok();
    }

    Status Write(const void *data, size_t n) override {
        if (n == 0) return Status::Ok();
        if (std::fwrite(data, 1, n, file_) != n) {
            return MakeError("cannot write " + Quote(path_) + ": " + std::strerror(errno));
        }
        return Status::Ok();
    }
    int64_t Tell() override { return static_cast<int64_t>(ftello(file_)); }
    Status Seek(int64_t pos) override {
        if (fseeko(file_, static_cast<off_t>(pos), SEEK_SET) != 0) {
            return MakeError("cannot seek in " + Quote(path_) + ": " + std::strerror(errno));
        }
        return Status::Ok();
    }

    // Copies n bytes of in, starting at pos.
    Status CopyFrom(InputFile &in, int64_t pos, int64_t n) {
        FileReader reader(in, pos);
        miniarc::EncodeOptions copy;
        copy.maxInput = static_cast<uint64_t>(n);
        Result<miniarc::EncodeTotals> totals = miniarc::Encode(reader, *this, copy);
        if (!totals) return totals.error();
        if (totals->bytesIn != static_cast<uint64_t>(n)) {
            return MakeError("cannot read " + Quote(in.Path()) + ": short read");
        }
        return Status::Ok();
    }

    // Cuts the file at the current position (nothing may follow the end
    // record), closes it and renames it over OUT, marked executable when
    // asked.
    Status Commit(bool executable) {
        int64_t end = Tell();
        int closed = std::fclose(file_);
        file_ = nullptr;
        if (closed != 0 || end < 0) {
            return MakeError("cannot write " + Quote(path_) + ": " + std::strerror(errno));
        }
        std::error_code ec;
        fs::resize_file(partPath_, static_cast<uintmax_t>(end), ec);
        if (ec) return MakeError("cannot write " + Quote(path_) + ": " + ec.message());
        fs::perms perms = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                          fs::perms::others_read;
        if (executable) {
            perms |= fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
        }
        fs::permissions(partPath_, perms, fs::perm_options::replace, ec);
        if (ec) return MakeError("cannot set the permissions of " + Quote(path_) + ": " + ec.message());
        fs::rename(partPath_, path_, ec);
        if (ec) return MakeError("cannot rename " + Quote(partPath_) + ": " + ec.message());
        committed_ = true;
        return Status::Ok();
    }

private:
    std::FILE *file_ = nullptr;
    std::string path_;
    std::string partPath_;
    bool committed_ = false;
};

// ---------------------------------------------------------------------------
// Archive writing

enum class Method { Deflate, Store, Lzma };

miniarc::Codec CodecOf(Method method) {
    switch (method) {
    case Method::Deflate: return miniarc::Codec::Deflate;
    case Method::Lzma: return miniarc::Codec::Lzma;
    default: return miniarc::Codec::Store;
    }
}

// Streams a file into the archive as one entry. A file that the method does
// not make smaller is stored instead (empty files among them), so that an
// entry never costs more than the file.
Status AddFile(miniarc::CrapArchiveWriter &writer, const std::string &name,
               const std::string &path, Method method) {
    InputFile in;
    if (Status s = in.Open(path); !s) return s;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return MakeError("cannot read " + Quote(path) + ": " + std::strerror(errno));
    }
    miniarc::CrapEntrySpec spec;
    spec.name = name;
    spec.codec = in.Size() == 0 ? miniarc::Codec::Store : CodecOf(method);
    spec.level = method == Method::Deflate ? 9 : -1;
    spec.threads = miniarc::CompressionThreads();
    spec.bufferSize = 1 << 16;
    spec.sizeHint = static_cast<uint64_t>(in.Size());
    // The runtime reads times as signed 32-bit numbers.
    spec.mtime = std::clamp<int64_t>(static_cast<int64_t>(info.st_mtime), 0,
                                     std::numeric_limits<int32_t>::max());
    FileReader reader(in, 0);
    Result<FileRecord> record = writer.Add(reader, spec);
    if (!record) return MakeError(Quote(path) + ": " + record.message());
    if (spec.codec == miniarc::Codec::Store || record->storedSize < record->fileSize) {
        return Status::Ok();
    }
    if (Status s = writer.DropLast(); !s) return s;
    spec.codec = miniarc::Codec::Store;
    FileReader again(in, 0);
    record = writer.Add(again, spec);
    if (!record) return MakeError(Quote(path) + ": " + record.message());
    return Status::Ok();
}

// ---------------------------------------------------------------------------
// Entry names and sources

// A file to be added: its entry name and where it comes from.
struct Source {
    std::string name;
    std::string path;
};

// Refuses names the runtime's file system could not give back as written: it
// joins names below its mount point, so a leading "/", a drive, "." or ".."
// components, empty components or backslashes (read as separators) would
// land the entry elsewhere or nowhere. The record holds 128 bytes of name.
Status CheckEntryName(const std::string &name) {
    auto bad = [&](const char *why) {
        return MakeError("bad entry name " + Quote(name) + ": " + why);
    };
    if (name.empty()) return bad("empty");
    if (name[0] == '/') return bad("leading / (names are relative to the archive root)");
    if (name.size() > kNameWidth) return bad("longer than 128 bytes");
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) return bad("contains a control character");
    }
    if (name.find('\\') != std::string::npos) return bad("contains a backslash");
    if (name.size() >= 2 && name[1] == ':') return bad("begins with a drive");
    size_t start = 0;
    while (true) {
        size_t slash = name.find('/', start);
        std::string part = name.substr(start, slash == std::string::npos ? slash : slash - start);
        if (part.empty()) return bad("empty path component");
        if (part == "." || part == "..") return bad("\".\" or \"..\" component");
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return Status::Ok();
}

// Expands NAME=PATH: a file becomes entry NAME; a directory gives every
// regular file below it as NAME/relative (or relative alone when NAME is
// empty), sorted by name so that archives come out the same on every run.
// Symbolic links to files are followed; links to directories are not, so a
// link cycle cannot make the walk endless.
Status ExpandInput(const std::string &input, std::vector<Source> *sources) {
    size_t eq = input.find('=');
    if (eq == std::string::npos) return MakeError("expected NAME=PATH, got " + Quote(input));
    std::string name = input.substr(0, eq);
    std::string path = input.substr(eq + 1);
    while (!name.empty() && name.back() == '/') name.pop_back();
    if (path.empty()) return MakeError("no path given in " + Quote(input));

    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return MakeError("no such file or directory: " + Quote(path));
    if (fs::is_regular_file(status)) {
        if (name.empty()) return MakeError("no entry name given for the file " + Quote(path));
        sources->push_back({name, path});
        return Status::Ok();
    }
    if (!fs::is_directory(status)) {
        return MakeError(Quote(path) + " is neither a file nor a directory");
    }
    std::vector<Source> found;
    fs::recursive_directory_iterator it(path, fs::directory_options::none, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code entryEc;
        if (!it->is_regular_file(entryEc)) {
            // Say so when something that looks like content is left out.
            const char *why = nullptr;
            if (it->is_symlink(entryEc)) {
                why = it->is_directory(entryEc) ? "links to directories are not followed"
                                                : "broken link";
            } else if (!it->is_directory(entryEc)) {
                why = "not a regular file";
            }
            if (why) {
                std::fprintf(stderr, "bootnest-pack: warning: skipped %s: %s\n",
                             Quote(it->path().string()).c_str(), why);
            }
            continue;
        }
        std::string relative = it->path().lexically_relative(path).generic_string();
        found.push_back({name.empty() ? relative : name + "/" + relative, it->path().string()});
    }
    if (ec) return MakeError("cannot list " + Quote(path) + ": " + ec.message());
    std::sort(found.begin(), found.end(),
              [](const Source &a, const Source &b) { return a.name < b.name; });
    sources->insert(sources->end(), found.begin(), found.end());
    return Status::Ok();
}

// The names an archive holds, as the runtime's file system sees them: case
// folded, each file also making all its prefixes directories.
class NameSet {
public:
    // Fails when the name is already a file or a directory here, or when one
    // of its prefixes is a file.
    Status Add(const std::string &name, const std::string &origin) {
        std::string key = LoweredAscii(name);
        if (auto it = files_.find(key); it != files_.end()) {
            return MakeError("entry " + Quote(name) + " given twice (" + it->second + " and " +
                             origin + ")");
        }
        if (directories_.count(key)) {
            return MakeError("entry " + Quote(name) + " (" + origin +
                             ") is also a directory of other entries");
        }
        for (size_t slash = key.find('/'); slash != std::string::npos;
             slash = key.find('/', slash + 1)) {
            std::string prefix = key.substr(0, slash);
            if (files_.count(prefix)) {
                return MakeError("entry " + Quote(name) + " (" + origin + ") lies below the file " +
                                 Quote(name.substr(0, slash)));
            }
            directories_.insert(prefix);
        }
        files_.emplace(key, origin);
        return Status::Ok();
    }

    bool HasFile(const std::string &name) const { return files_.count(LoweredAscii(name)) != 0; }
    bool HasDirectory(const std::string &name) const {
        return directories_.count(LoweredAscii(name)) != 0;
    }

private:
    std::map<std::string, std::string> files_;  // folded name -> where it came from
    std::set<std::string> directories_;
};

// Expands every NAME=PATH and checks the names: valid, none twice.
Status CollectSources(const std::vector<std::string> &inputs, std::vector<Source> *sources) {
    for (const std::string &input : inputs) {
        if (Status s = ExpandInput(input, sources); !s) return s;
    }
    NameSet names;
    for (const Source &source : *sources) {
        if (Status s = CheckEntryName(source.name); !s) return s;
        if (Status s = names.Add(source.name, Quote(source.path)); !s) return s;
    }
    return Status::Ok();
}

// Moves the boot script, if any, behind every other source.
void BootScriptLast(std::vector<Source> *sources) {
    std::stable_partition(sources->begin(), sources->end(),
                          [](const Source &s) { return s.name != kBootScript; });
}

// ---------------------------------------------------------------------------
// Reading an existing archive

// One entry of an existing archive.
struct ExistingEntry {
    FileRecord record;
    int64_t recordOffset;
    int64_t dataOffset;
};

struct ExistingArchive {
    EndRecord end;
    std::vector<ExistingEntry> entries;
};

Result<ExistingArchive> ReadArchive(InputFile &in) {
    ExistingArchive archive;
    FileSource source(in);
    Status walked = crapvfs::WalkArchive(source, &archive.end, [&](const crapvfs::WalkedRecord &w) {
        archive.entries.push_back({w.record, w.recordOffset, w.dataOffset});
        return Status::Ok();
    });
    if (!walked) return MakeError(Quote(in.Path()) + ": " + walked.message());
    return archive;
}

// ---------------------------------------------------------------------------
// Commands

struct Options {
    std::string stub;
    std::string runtime;
    std::string out;
    Method method = Method::Deflate;
    // --method-for: entry name patterns with their own method, in order.
    std::vector<std::pair<std::string, Method>> methodFor;
    bool contiguous = false;
    bool replace = false;
    std::vector<std::string> inputs;
};

// A method by the names file attributes shows, or the older ones.
Result<Method> ParseMethod(const std::string &value) {
    if (value == "zlib" || value == "deflate") return Method::Deflate;
    if (value == "none" || value == "store") return Method::Store;
    if (value == "lzma") return Method::Lzma;
    return MakeError("bad method " + Quote(value) + ": must be zlib, lzma or none");
}

// The method of one entry: the first --method-for pattern its name matches,
// else --method.
Method MethodOf(const Options &options, const std::string &name) {
    for (const auto &[pattern, method] : options.methodFor) {
        if (archivefs::GlobMatchNoCase(pattern, name)) return method;
    }
    return options.method;
}

// Parses the words after the command name. Options are recognised before and
// among the NAME=PATH words; "--" ends them.
Status ParseOptions(int argc, char **argv, bool wrap, Options *options) {
    bool optionsDone = false;
    for (int i = 0; i < argc; ++i) {
        std::string word = argv[i];
        if (optionsDone || word.compare(0, 2, "--") != 0) {
            options->inputs.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsDone = true;
            continue;
        }
        if (word == "--replace" && wrap) {
            options->replace = true;
            continue;
        }
        if (i + 1 >= argc) return MakeError("no value given for " + word);
        std::string value = argv[++i];
        if (word == "--out") {
            options->out = value;
        } else if (word == "--stub" && !wrap) {
            options->stub = value;
        } else if (word == "--runtime" && wrap) {
            options->runtime = value;
        } else if (word == "--method") {
            Result<Method> method = ParseMethod(value);
            if (!method) return method.error();
            options->method = *method;
        } else if (word == "--method-for") {
            size_t equals = value.rfind('=');
            if (equals == std::string::npos || equals == 0) {
                return MakeError("bad --method-for " + Quote(value) + ": must be GLOB=METHOD");
            }
            Result<Method> method = ParseMethod(value.substr(equals + 1));
            if (!method) return method.error();
            options->methodFor.emplace_back(value.substr(0, equals), *method);
        } else if (word == "--layout") {
            if (value != "1" && value != "2") {
                return MakeError("bad layout " + Quote(value) + ": must be 1 or 2");
            }
            options->contiguous = value == "2";
        } else {
            return MakeError("unknown option " + Quote(word));
        }
    }
    if (wrap && options->runtime.empty()) return MakeError("--runtime RUNTIME is required");
    if (options->out.empty()) return MakeError("--out OUT is required");
    if (options->inputs.empty()) return MakeError("no NAME=PATH given");
    return Status::Ok();
}

// OUT replaces whatever it names: it must not be one of the inputs, and if it
// exists it must be a regular file (not a link, a FIFO or a device).
Status CheckOutput(const std::string &out, const std::vector<std::string> &inputs) {
    std::error_code ec;
    fs::file_status status = fs::symlink_status(out, ec);
    if (!ec && fs::exists(status) && !fs::is_regular_file(status)) {
        return MakeError("refusing to write " + Quote(out) + ": it exists and is not a regular file");
    }
    for (const std::string &input : inputs) {
        if (fs::equivalent(out, input, ec)) {
            return MakeError("refusing to write " + Quote(out) + ": it is one of the inputs (" +
                             Quote(input) + ")");
        }
    }
    return Status::Ok();
}

std::vector<std::string> InputPaths(const std::string &host, const std::vector<Source> &sources) {
    std::vector<std::string> paths;
    if (!host.empty()) paths.push_back(host);
    for (const Source &source : sources) paths.push_back(source.path);
    return paths;
}

Status AddSources(miniarc::CrapArchiveWriter &writer, const std::vector<Source> &sources,
                  const Options &options) {
    for (const Source &source : sources) {
        if (Status s = AddFile(writer, source.name, source.path, MethodOf(options, source.name)); !s) return s;
    }
    return Status::Ok();
}

Status Build(const Options &options) {
    std::vector<Source> sources;
    if (Status s = CollectSources(options.inputs, &sources); !s) return s;
    BootScriptLast(&sources);
    if (Status s = CheckOutput(options.out, InputPaths(options.stub, sources)); !s) return s;

    OutputFile out;
    if (Status s = out.Open(options.out); !s) return s;
    if (!options.stub.empty()) {
        InputFile stub;
        if (Status s = stub.Open(options.stub); !s) return s;
        if (Status s = out.CopyFrom(stub, 0, stub.Size()); !s) return s;
    }
    miniarc::CrapArchiveWriter writer(out, options.contiguous);
    if (Status s = AddSources(writer, sources, options); !s) return s;
    if (Status s = writer.Finish(std::string()); !s) return s;
    // A stand-alone archive is data, not a program.
    return out.Commit(!options.stub.empty());
}

// Where the archive's bytes begin: everything before is the host file.
int64_t ArchiveStart(const ExistingArchive &archive, int64_t fileSize) {
    int64_t start = fileSize - static_cast<int64_t>(kRecordSize);
    for (const ExistingEntry &entry : archive.entries) {
        start = std::min({start, entry.recordOffset, entry.dataOffset});
    }
    return start;
}

// Copies an existing entry's stored bytes unchanged (compressed, perhaps
// encrypted) under its own record.
Status CopyEntry(miniarc::CrapArchiveWriter &writer, InputFile &in, const ExistingEntry &entry) {
    FileReader reader(in, entry.dataOffset);
    return writer.AddStored(entry.record, reader);
}

Status Wrap(const Options &options) {
    std::vector<Source> sources;
    if (Status s = CollectSources(options.inputs, &sources); !s) return s;

    if (Status s = CheckOutput(options.out, InputPaths(options.runtime, sources)); !s) return s;
    InputFile runtime;
    if (Status s = runtime.Open(options.runtime); !s) return s;
    // Its signature could not cover what is attached after it.
    if (FileSource signedSource(runtime); crapvfs::ArchiveEndBeforeSignature(signedSource) >= 0) {
        return MakeError(Quote(runtime.Path()) + ": the runtime is signed: wrap the unsigned runtime, then sign the result");
    }
    Result<ExistingArchive> archive = ReadArchive(runtime);
    if (!archive) return archive.error();

    // What the runtime holds, and which of its entries the new ones replace.
    NameSet runtimeNames;
    std::set<std::string> replaced;  // folded names
    for (const ExistingEntry &entry : archive->entries) {
        // An odd archive may repeat a name or use one both as a file and as
        // a directory; the set keeps the first use, which the checks below
        // need, and ignores the rest.
        if (!runtimeNames.HasFile(entry.record.name)) {
            (void)runtimeNames.Add(entry.record.name, "runtime");
        }
    }
    const Source *newBoot = nullptr;
    std::vector<Source> application;
    for (const Source &source : sources) {
        if (runtimeNames.HasDirectory(source.name)) {
            return MakeError("entry " + Quote(source.name) +
                             " is a directory in the runtime's archive");
        }
        for (size_t slash = source.name.find('/'); slash != std::string::npos;
             slash = source.name.find('/', slash + 1)) {
            if (runtimeNames.HasFile(source.name.substr(0, slash))) {
                return MakeError("entry " + Quote(source.name) + " lies below the file " +
                                 Quote(source.name.substr(0, slash)) +
                                 " of the runtime's archive");
            }
        }
        if (runtimeNames.HasFile(source.name)) {
            if (!options.replace) {
                return MakeError("entry " + Quote(source.name) +
                                 " is already in the runtime's archive (--replace replaces it)");
            }
            replaced.insert(LoweredAscii(source.name));
        }
        if (source.name == kBootScript) {
            newBoot = &source;
        } else {
            application.push_back(source);
        }
    }

    const std::vector<ExistingEntry> &entries = archive->entries;
    const EndRecord &end = archive->end;
    bool reusable = !options.contiguous && !end.contiguous && replaced.empty() &&
                    !entries.empty() && entries.back().record.name == kBootScript &&
                    entries.front().recordOffset == end.firstRecordOffset;

    // Without main.tcl at its root the result boots as a bare shell.
    bool hasMain = runtimeNames.HasFile(kMainScript) && !replaced.count(kMainScript);
    for (const Source &source : sources) hasMain |= LoweredAscii(source.name) == kMainScript;
    if (!hasMain) {
        std::fprintf(stderr, "bootnest-pack: warning: no %s at the archive root: %s will start"
                             " as a bare shell\n", kMainScript, Quote(options.out).c_str());
    }

    OutputFile out;
    if (Status s = out.Open(options.out); !s) return s;
    miniarc::CrapArchiveWriter writer(out, options.contiguous);
    if (reusable) {
        // The runtime's bytes up to the end of its boot script stay as they
        // are; the application's entries continue its interleaved records.
        const ExistingEntry &boot = entries.back();
        if (Status s = out.CopyFrom(runtime, 0, boot.dataOffset + boot.record.storedSize); !s) {
            return s;
        }
        writer.ContinueAfter(end.firstRecordOffset);
    } else {
        // A fresh archive after the runtime's host part: its entries copied
        // as stored, the boot script last among them.
        if (Status s = out.CopyFrom(runtime, 0, ArchiveStart(*archive, runtime.Size())); !s) {
            return s;
        }
        const ExistingEntry *oldBoot = nullptr;
        for (const ExistingEntry &entry : entries) {
            if (replaced.count(LoweredAscii(entry.record.name))) continue;
            if (entry.record.name == kBootScript) {
                oldBoot = &entry;
                continue;
            }
            if (Status s = CopyEntry(writer, runtime, entry); !s) return s;
        }
        if (oldBoot) {
            if (Status s = CopyEntry(writer, runtime, *oldBoot); !s) return s;
        } else if (!newBoot) {
            std::fprintf(stderr, "bootnest-pack: warning: %s has no %s; the application will"
                                 " not start by itself\n",
                         Quote(options.runtime).c_str(), kBootScript);
        }
    }
    if (newBoot) {
        if (Status s = AddSources(writer, {*newBoot}, options); !s) return s;
    }
    if (Status s = AddSources(writer, application, options); !s) return s;
    if (Status s = writer.Finish(end.password); !s) return s;
    return out.Commit(true);
}

// One line per entry: method, file size, stored size, data offset, name (last,
// so that names with spaces stay whole), after a line on the end record.
Status List(const std::string &path) {
    InputFile in;
    if (Status s = in.Open(path); !s) return s;
    Result<ExistingArchive> archive = ReadArchive(in);
    if (!archive) return archive.error();
    std::printf("# %s layout, first record at %" PRId64 ", %zu entries\n",
                archive->end.contiguous ? "contiguous" : "interleaved",
                archive->end.firstRecordOffset, archive->entries.size());
    for (const ExistingEntry &entry : archive->entries) {
        std::string method = archivefs::MethodName(crapvfs::MethodOfLetter(entry.record.method));
        if (entry.record.encrypted) method += ",encrypted";
        std::printf("%-17s %10" PRId64 " %10" PRId64 " %10" PRId64 " %s\n", method.c_str(),
                    entry.record.fileSize, entry.record.storedSize, entry.dataOffset,
                    entry.record.name.c_str());
    }
    if (std::fflush(stdout) != 0) return MakeError("cannot write the listing");
    return Status::Ok();
}

int Fail(const std::string &message) {
    std::fprintf(stderr, "bootnest-pack: %s\n", message.c_str());
    return 1;
}

void PrintUsage(std::FILE *to) {
    std::fputs(kBuildUsage, to);
    std::fputs(kWrapUsage, to);
    std::fputs(kListUsage, to);
    std::fputs(kCommonUsage, to);
    std::fputs("usage: bootnest-pack setup SETUP.CONF --out DIR [--runtime RUNTIME] [options]\n"
               "  Builds a one-file installer; bootnest-pack setup --help for more.\n", to);
}

bool WantsHelp(int argc, char **argv) {
    for (int i = 2; i < argc; ++i) {
        std::string word = argv[i];
        if (word == "--") return false;
        if (word == "--help" || word == "-h") return true;
    }
    return false;
}

int Main(int argc, char **argv) {
    if (argc < 2) {
        PrintUsage(stderr);
        return 1;
    }
    std::string command = argv[1];
    if (command == "setup") return setup::SetupMain(argc - 1, argv + 1, argv[0]);
    if (command == "-h" || command == "--help" || command == "help") {
        PrintUsage(stdout);
        return 0;
    }
    if (command == "--version" || command == "-v") {
        std::printf("bootnest-pack %s\n", BOOTNEST_VERSION);
        return 0;
    }
    const char *usage = command == "build" ? kBuildUsage
                        : command == "wrap" ? kWrapUsage
                        : command == "list" ? kListUsage
                                            : nullptr;
    if (!usage) {
        Fail("unknown command " + Quote(command) + " (build, wrap, list or setup; --help for more)");
        return 1;
    }
    if (WantsHelp(argc, argv)) {
        std::fputs(usage, stdout);
        if (command != "list") std::fputs(kCommonUsage, stdout);
        return 0;
    }
    Status status;
    if (command == "list") {
        if (argc != 3) {
            std::fputs(usage, stderr);
            return 1;
        }
        status = List(argv[2]);
    } else {
        Options options;
        bool wrap = command == "wrap";
        status = ParseOptions(argc - 2, argv + 2, wrap, &options);
        if (!status) {
            Fail(status.message());
            std::fputs(usage, stderr);
            return 1;
        }
        status = wrap ? Wrap(options) : Build(options);
    }
    return status ? 0 : Fail(status.message());
}

}  // namespace
}  // namespace bootnest::pack

int main(int argc, char **argv) { return bootnest::pack::Main(argc, argv); }
