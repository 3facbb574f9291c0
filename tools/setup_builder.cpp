// setup_builder.cpp -- "bootnest-pack setup CONF --out DIR": reads the
// declarative setup file, packs the payload and writes NAME-VERSION-setup
// (NAME-VERSION-setup.exe with a Windows runtime) into DIR.
#include "setup_builder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "setup/block_encoder.h"
#include "setup/installer_writer.h"
#include "setup/payload_builder.h"
#include "setup/setup_config.h"

namespace bootnest::setup {

namespace fs = std::filesystem;

namespace {

// Builds a self-extracting installer from a declarative setup file. Command-line words become
// Options, and the setup file is parsed into a SetupConfig. Build then gathers archive entries in
// this order: a startup script, optional license and hooks text, a Tcl settings dictionary, the
// payload manifest and the payload's blocks. It hands them, with the runtime, to WriteInstaller.
// ParseArguments must run first, because Build relies on the defaults it fills in for the output
// directory and runtime.
constexpr char kUsage[] =
    "usage: bootnest-pack setup SETUP.CONF --out DIR [--runtime RUNTIME] [--method lzma|deflate]\n"
    "                           [--level N] [--block-size MIB] [--threads N]\n";

// The installer's startup script: everything else is in the runtime's
// lib/setup package and in setup/ of this archive.
constexpr char kMainScript[] =
    "# main.tcl -- starts the installer that the runtime carries.\n"
    "package require bootnest::setup\n"
    "exit [bootnest::setup::main install /bootnestvfs/setup $argv]\n";

// Parsed command line; payload holds the compression settings that Build passes unchanged to
// BuildPayload.
struct Options {
    std::string config;
    std::string outDir;
    std::string runtime;
    PayloadOptions payload;
};

// Reads the whole file in binary mode, so line endings reach the caller unchanged, and treats the
// path as UTF-8.
Result<std::string> ReadText(const std::string &path) {
    std::ifstream in(fs::u8path(path), std::ios::binary);
    if (!in) return MakeError("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Options that take a value consume the next word by advancing i inside the value lambda, so the
// loop never sees that word as an option. The first word without a dash is the setup file, and a
// repeated option simply overwrites the earlier value.
Result<Options> ParseArguments(int argc, char **argv, const char *programPath) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        auto value = [&]() -> Result<std::string> {
            if (i + 1 >= argc) return MakeError("no value after " + word);
            return std::string(argv[++i]);
        };
        // Parses a base-10 integer in [low, high]. For "--level 9x", end points at 'x', so the
        // value is rejected.
        auto number = [&](long low, long high) -> Result<long> {
            Result<std::string> text = value();
            if (!text) return text.error();
            char *end = nullptr;
            long n = std::strtol(text->c_str(), &end, 10);
            // The empty check matters because strtol on "" returns 0 with end at the terminator,
            // which would otherwise pass as a valid 0.
            if (text->empty() || *end || n < low || n > high) {
                return MakeError("bad value \"" + *text + "\" for " + word);
            }
            return n;
        };
        if (word == "--out" || word == "--runtime" || word == "--method") {
            Result<std::string> text = value();
            if (!text) return text.error();
            if (word == "--out") options.outDir = *text;
            if (word == "--runtime") options.runtime = *text;
            if (word == "--method") {
                if (*text == "lzma") {
                    options.payload.method = BlockMethod::Lzma;
                } else if (*text == "deflate") {
                    options.payload.method = BlockMethod::Deflate;
                } else {
                    return MakeError("bad method \"" + *text + "\": lzma or deflate");
                }
            }
        } else if (word == "--level") {
            Result<long> n = number(0, 9);
            if (!n) return n.error();
            options.payload.level = static_cast<int>(*n);
        } else if (word == "--block-size") {
            Result<long> n = number(1, 2047);
            if (!n) return n.error();
            // Converts MiB to bytes by shifting 20 bits, so 4 becomes 4194304. The cap of 2047
            // keeps the result under 2 GiB.
            options.payload.blockSize = static_cast<uint64_t>(*n) << 20;
        } else if (word == "--threads") {
            Result<long> n = number(0, 256);
            if (!n) return n.error();
            options.payload.threads = static_cast<unsigned>(*n);
        } else if (!word.empty() && word[0] == '-') {
            return MakeError("unknown option " + word);
        } else if (options.config.empty()) {
            options.config = word;
        } else {
            return MakeError("more than one setup file");
        }
    }
    if (options.config.empty()) return MakeError("no setup file");
    // An output directory left unset means the current directory.
    if (options.outDir.empty()) options.outDir = ".";
    if (options.runtime.empty()) {
        // The runtime built next to this tool.
        fs::path self = fs::u8path(programPath);
        options.runtime = (self.parent_path() / "bootnest").u8string();
    }
    return options;
}

std::string Element(const std::string &text) { return TclListElement(text); }

// The settings the installer reads, as a Tcl dictionary.
std::string ConfigDict(const SetupConfig &config, const Payload &payload, bool license, bool hooks) {
    std::string out = "# setup settings, written by bootnest-pack setup\n";
    for (const char *key : {"name", "id", "version", "publisher", "run", "run-arguments", "icon"}) {
        out += std::string(key) + " " + Element(config.Get(key)) + "\n";
    }
    out += "license " + std::string(license ? "1" : "0") + "\n";
    out += "hooks " + std::string(hooks ? "1" : "0") + "\n";
    std::string folders;
    // Folder pairs are flattened into "key value" words and then quoted as a single element, so
    // the folders line carries one dictionary value.
    for (const auto &[key, value] : config.folders) folders += " " + Element(key) + " " + Element(value);
    out += "folders " + Element(folders) + "\n";
    std::string shortcuts;
    for (const ShortcutSpec &spec : config.shortcuts) {
        // Each shortcut becomes its own dictionary string, with menu and desktop written as 1 or
        // 0, and is quoted as one list element.
        std::string dict = "title " + Element(spec.title) + " target " + Element(spec.target) +
                           " arguments " + Element(spec.arguments) + " icon " + Element(spec.icon) +
                           " description " + Element(spec.description) + " menu " +
                           (spec.menu ? "1" : "0") + " desktop " + (spec.desktop ? "1" : "0");
        shortcuts += " " + Element(dict);
    }
    out += "shortcuts " + Element(shortcuts) + "\n";
    out += "files " + std::to_string(payload.manifest.files.size()) + "\n";
    out += "bytes " + std::to_string(payload.manifest.TotalBytes()) + "\n";
    return out;
}

// A small text entry, compressed (deflate unless asked otherwise) when that
// makes it smaller.
ArchiveEntry Packed(const std::string &name, const std::string &text,
                    BlockMethod method = BlockMethod::Deflate) {
    // fileSize always records the raw length. If encoding at level 9 fails or does not shrink the
    // text, the data is stored raw and method keeps its default. For example, 100 bytes that
    // encode to 120 stay raw.
    ArchiveEntry entry;
    entry.name = name;
    entry.fileSize = text.size();
    std::vector<uint8_t> data(text.begin(), text.end());
    Result<std::vector<uint8_t>> packed = EncodeBlock(data, method, 9);
    if (packed && packed->size() < data.size()) {
        entry.method = method == BlockMethod::Lzma ? 'L' : 'Z';
        entry.stored = std::move(*packed);
    } else {
        entry.stored = std::move(data);
    }
    return entry;
}

Status Build(const Options &options) {
    Result<std::string> text = ReadText(options.config);
    if (!text) return text.error();
    Result<SetupConfig> config = ParseSetupConfig(options.config, *text);
    if (!config) return config.error();

    std::vector<ArchiveEntry> entries;
    // The startup script goes in first. It loads the runtime's setup package and points it at this
    // archive's setup directory.
    entries.push_back(Packed("main.tcl", kMainScript));
    // These flags follow the same test that decides below whether the license and hooks entries
    // get added.
    bool license = !config->Get("license").empty();
    bool hooks = !config->Get("hooks").empty();
    for (const char *key : {"license", "hooks"}) {
        const std::string &file = config->Get(key);
        if (file.empty()) continue;
        // Relative paths are resolved against the setup file's baseDir.
        std::string path = fs::u8path(file).is_absolute() ? file : config->baseDir + "/" + file;
        Result<std::string> body = ReadText(path);
        // The read error is prefixed with the config location of product.license or product.hooks.
        if (!body) return MakeError(config->Where(std::string("product.") + key) + body.message());
        entries.push_back(Packed(std::string("setup/") + (key == std::string("license") ? "license.txt" : "hooks.tcl"),
                                   *body));
    }

    Result<std::vector<PayloadItem>> items = CollectPayload(*config);
    if (!items) return items.error();
    Result<Payload> payload = BuildPayload(*items, options.payload);
    if (!payload) return payload.error();

    entries.push_back(Packed("setup/config.tcl", ConfigDict(*config, *payload, license, hooks)));
    // The manifest is read once, and is the largest of these: LZMA.
    entries.push_back(Packed("setup/payload/manifest", FormatManifest(payload->manifest), BlockMethod::Lzma));
    // Blocks were already compressed by BuildPayload, so each one is moved in with its own method
    // rather than re-encoded. Only stored is emptied by the move, and the manifest is still read
    // afterwards.
    for (size_t b = 0; b < payload->manifest.blocks.size(); ++b) {
        ArchiveEntry entry;
        entry.name = "setup/payload/" + payload->manifest.blocks[b].name;
        entry.method = payload->methods[b];
        entry.fileSize = payload->manifest.blocks[b].size;
        entry.stored = std::move(payload->stored[b]);
        entries.push_back(std::move(entry));
    }

    // The length guard keeps the compare in range. A runtime "bootnest.exe" gives ".exe", while
    // "bootnest" gives "".
    std::string suffix = options.runtime.size() > 4 &&
                                 options.runtime.compare(options.runtime.size() - 4, 4, ".exe") == 0
                             ? ".exe" : "";
    // The file name uses the id setting, not name, so a config without an id yields a name
    // beginning with "-".
    std::string out = options.outDir + "/" + config->Get("id") + "-" + config->Get("version") + "-setup" + suffix;
    std::error_code ec;
    // Creates the output directory and any missing parents. The error code keeps this call from
    // throwing.
    fs::create_directories(fs::u8path(options.outDir), ec);
    int64_t mtime = static_cast<int64_t>(std::time(nullptr));
    // SOURCE_DATE_EPOCH, the usual reproducible-build variable, replaces the current time. atoll
    // turns a non-numeric value into 0.
    if (const char *epoch = std::getenv("SOURCE_DATE_EPOCH")) mtime = std::atoll(epoch);
    Status written = WriteInstaller(options.runtime, out, entries, mtime);
    if (!written) return written;
    std::printf("%s: %zu files, %llu bytes in %zu blocks\n", out.c_str(), payload->manifest.files.size(),
                static_cast<unsigned long long>(payload->manifest.TotalBytes()),
                payload->manifest.blocks.size());
    return Status::Ok();
}

}  // namespace

// Help is searched for in every word before parsing, so --help wins even alongside arguments that
// would fail. Bad arguments return 2 with usage, and build failures return 1.
int SetupMain(int argc, char **argv, const char *programPath) {
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    Result<Options> options = ParseArguments(argc, argv, programPath);
    if (!options) {
        std::fprintf(stderr, "bootnest-pack setup: %s\n%s", options.message().c_str(), kUsage);
        return 2;
    }
    Status built = Build(*options);
    if (!built) {
        std::fprintf(stderr, "bootnest-pack setup: %s\n", built.message().c_str());
        return 1;
    }
    return 0;
}

}  // namespace bootnest::setup
