// installer_writer.cpp -- runtime part, application entries, end record.
#include "setup/installer_writer.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "crapvfs/crap_record.h"

namespace bootnest::setup {

namespace fs = std::filesystem;

namespace {

// The runtime's archive must end with the record of this name; everything after its data is
// dropped and replaced by the application entries.
constexpr char kBootScript[] = "boot.tcl";
// Offsets must fit a signed 32-bit value. For example, at position 0x7fff0000 an entry of 0xFE00
// stored bytes reaches 0x7fffff00, past kMaxOffset - 256 = 0x7ffffeff, so it is refused and 256
// bytes stay free for the end record.
constexpr int64_t kMaxOffset = 0x7fffffff;

// The runtime file as a random source.
class FileRandomSource final : public RandomSource {
public:
    explicit FileRandomSource(const std::string &path) : in_(fs::u8path(path), std::ios::binary) {}
    bool ok() const { return static_cast<bool>(in_); }
    // Clears the stream flags first, since an earlier read that hit the end of the file leaves the
    // stream failed and seekg would do nothing; -1 when the size cannot be found.
    int64_t Size() override {
        in_.clear();
        in_.seekg(0, std::ios::end);
        return in_ ? static_cast<int64_t>(in_.tellg()) : -1;
    }
    // A read that runs past the end sets only failbit and returns a short count through gcount;
    // only a bad stream counts as an error.
    long ReadAt(int64_t pos, void *buf, size_t n) override {
        in_.clear();
        in_.seekg(pos);
        in_.read(static_cast<char *>(buf), static_cast<std::streamsize>(n));
        if (in_.bad()) return -1;
        return static_cast<long>(in_.gcount());
    }

private:
    std::ifstream in_;
};

// Falls back to a fixed text when errno is zero.
std::string SystemError() { return errno ? std::strerror(errno) : "input/output error"; }

}  // namespace

Result<RuntimePart> FindRuntimePart(const std::string &runtime) {
    FileRandomSource source(runtime);
    if (!source.ok()) return MakeError("cannot open runtime " + runtime + ": " + SystemError());
    crapvfs::EndRecord end;
    RuntimePart part;
    bool last = false;
    // Each record clears or sets last, so after the walk it tells whether the final record is the
    // boot script; part.end is where that record's stored data stops.
    Status walked = crapvfs::WalkArchive(source, &end, [&](const crapvfs::WalkedRecord &walked) {
        last = walked.record.name == kBootScript;
        if (last) part.end = walked.dataOffset + walked.record.storedSize;
        return Status::Ok();
    });
    if (!walked) return MakeError("runtime " + runtime + ": " + walked.message());
    // The runtime is refused when its end record is flagged contiguous or when its last record is
    // not the boot script.
    if (end.contiguous || !last) {
        return MakeError("runtime " + runtime + " does not end with its boot.tcl; wrap it afresh");
    }
    // The new end record reuses this offset, so the archive still starts at the runtime's own
    // first record and spans the appended entries too.
    part.firstRecord = end.firstRecordOffset;
    return part;
}

Status WriteInstaller(const std::string &runtime, const std::string &out,
                      const std::vector<ArchiveEntry> &entries, int64_t mtime) {
    Result<RuntimePart> part = FindRuntimePart(runtime);
    if (!part) return part.error();
    std::string partial = out + ".part";
    std::error_code ec;
    {
        std::ifstream in(fs::u8path(runtime), std::ios::binary);
        std::ofstream file(fs::u8path(partial), std::ios::binary | std::ios::trunc);
        if (!file) return MakeError("cannot create " + partial + ": " + SystemError());
        std::vector<char> buffer(1 << 20);
        int64_t left = part->end;
        // Copies the runtime up to part.end; if the input fails early, left stays above zero and
        // the next check reports it.
        while (left > 0 && in) {
            in.read(buffer.data(), std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
            file.write(buffer.data(), in.gcount());
            left -= in.gcount();
        }
        if (left > 0) return MakeError("cannot read runtime " + runtime + ": " + SystemError());
        int64_t position = part->end;
        for (const ArchiveEntry &entry : entries) {
            if (position + 256 + static_cast<int64_t>(entry.stored.size()) > kMaxOffset - 256 ||
                entry.fileSize > static_cast<uint64_t>(kMaxOffset)) {
                fs::remove(fs::u8path(partial), ec);
                return MakeError("the installer would be larger than 2 GiB");
            }
            crapvfs::FileRecord record;
            record.method = entry.method;
            record.name = entry.name;
            record.fileSize = static_cast<int64_t>(entry.fileSize);
            record.storedSize = static_cast<int64_t>(entry.stored.size());
            record.mtime = mtime;
            uint8_t raw[crapvfs::kRecordSize];
            crapvfs::EncodeFileRecord(record, raw);
            file.write(reinterpret_cast<const char *>(raw), sizeof raw);
            file.write(reinterpret_cast<const char *>(entry.stored.data()),
                       static_cast<std::streamsize>(entry.stored.size()));
            position += 256 + static_cast<int64_t>(entry.stored.size());
        }
        crapvfs::EndRecord end;
        end.firstRecordOffset = part->firstRecord;
        uint8_t raw[crapvfs::kRecordSize];
        crapvfs::EncodeEndRecord(end, raw);
        file.write(reinterpret_cast<const char *>(raw), sizeof raw);
        // Closing flushes buffered data, so a failed write shows in the stream state only after
        // this.
        file.close();
        if (!file) {
            // errno is saved across the removal so the message names the write failure.
            int error = errno;
            fs::remove(fs::u8path(partial), ec);
            errno = error;
            return MakeError("cannot write " + partial + ": " + SystemError());
        }
    }
    // The permissions come out as rwxr-xr-x.
    fs::permissions(fs::u8path(partial),
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec, ec);
    // The output appears under its own name only once it has been written completely.
    fs::rename(fs::u8path(partial), fs::u8path(out), ec);
    if (ec) return MakeError("cannot rename " + partial + " to " + out + ": " + ec.message());
    return Status::Ok();
}

std::string TclListElement(const std::string &text) {
    if (text.empty()) return "{}";
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\\': case '{': case '}': case '[': case ']': case '$': case '"': case ';': case ' ':
            out += '\\';
            out += c;
            break;
        default:
            out += c;
        }
    }
    return out;
}

}  // namespace bootnest::setup
