// fuzz_zip_directory.cpp -- libFuzzer target: the ZIP end record, the central
// directory walk and every member's local header over arbitrary bytes, the
// reads and seeks of each member that can be opened, and the glob step over
// the names.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "archivefs/entry_reader.h"
#include "common/byte_source.h"
#include "glob_step.h"
#include "zvfs/zip_directory.h"

namespace {

using namespace bootnest;

// Reads a member as an entry channel would, with a few seeks; whatever it
// delivers must stay within the member's size.
void ReadMember(const uint8_t *data, size_t size, const zvfs::MemberData &member) {
    MemorySource archive(data, size);
    archivefs::EntryLayout layout;
    layout.method = member.method == zvfs::kMethodStored ? archivefs::Method::Stored : archivefs::Method::Deflate;
    layout.dataOffset = member.dataOffset;
    layout.uncompressedSize = member.uncompressedSize;
    layout.storedSize = member.compressedSize;
    layout.inputBufferSize = 8192;
    archivefs::EntryReader reader(archive, layout, nullptr);
    if (!reader.Open()) return;
    uint8_t buffer[4096];
    archivefs::ReadError errorCode = archivefs::ReadError::None;
    int64_t total = 0;
    // Bounded: a member may claim up to 4 GiB that a small input expands to.
    for (int reads = 0; reads < 64; ++reads) {
        int n = reader.Read(buffer, sizeof buffer, true, &errorCode);
        if (n <= 0) break;
        total += n;
    }
    if (total > static_cast<int64_t>(member.uncompressedSize)) __builtin_trap();
    reader.Seek(-5, 0, true, &errorCode);
    reader.Seek(3, 0, true, &errorCode);
    reader.Read(buffer, 7, true, &errorCode);
    reader.Seek(0, 2, true, &errorCode);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    MemorySource source(data, size);
    Result<zvfs::ZipEndRecord> end = zvfs::ReadEndRecord(source);
    if (!end) return 0;
    // The record lies within the file, and a comment may follow it.
    if (end->position + static_cast<int64_t>(zvfs::end_field::kSize) > static_cast<int64_t>(size) ||
        end->directorySize > end->position) {
        __builtin_trap();
    }
    std::tm now{};
    now.tm_year = 125;
    now.tm_mday = 1;
    zvfs::DosClock clock(now);
    std::vector<zvfs::MemberInfo> members;
    std::vector<fuzz::GlobRecord> names;
    Status walked = zvfs::WalkCentralDirectory(source, *end, [&](const zvfs::CentralRecord &record) {
        names.push_back({record.name, record.isDirectory});
        clock.ToUnix(record.dosDate, record.dosTime);
        zvfs::MemberInfo info;
        info.localHeaderOffset = record.localHeaderOffset;
        info.method = record.method;
        info.encrypted = (record.flags & zvfs::kFlagEncrypted) != 0;
        info.compressedSize = record.compressedSize;
        info.uncompressedSize = record.uncompressedSize;
        if (!record.isDirectory) members.push_back(info);
        return Status::Ok();
    });
    if (walked) fuzz::GlobStep(names, {"*", "~*", names.empty() ? std::string() : names.back().name});
    for (const zvfs::MemberInfo &info : members) {
        MemorySource headers(data, size);
        Result<zvfs::MemberData> member = zvfs::LocateMemberData(headers, info);
        if (!member) continue;
        if (member->method != zvfs::kMethodStored && member->method != zvfs::kMethodDeflated) __builtin_trap();
        ReadMember(data, size, *member);
    }
    return 0;
}
