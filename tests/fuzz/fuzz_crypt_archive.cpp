// fuzz_crypt_archive.cpp -- libFuzzer target: in-place encryption of a CRAP
// archive (miniarc::crap::cryptFile's walk) over arbitrary bytes. A failed
// run must leave the bytes as they were; no run may write outside the file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/byte_source.h"
#include "miniarc/crypt_archive.h"

namespace {

// The archive in memory; a write outside it is a bug, so it traps.
class FuzzFile final : public bootnest::miniarc::ArchiveFile {
public:
    explicit FuzzFile(std::vector<uint8_t> bytes) : bytes(std::move(bytes)) {}
    int64_t Size() override { return static_cast<int64_t>(bytes.size()); }
    long ReadAt(int64_t pos, void *buf, size_t n) override {
        return bootnest::MemorySource(bytes).ReadAt(pos, buf, n);
    }
    bootnest::Status WriteAt(int64_t pos, const void *buf, size_t n) override {
        if (pos < 0 || static_cast<uint64_t>(pos) + n > bytes.size()) __builtin_trap();
        std::memcpy(bytes.data() + pos, buf, n);
        return bootnest::Status::Ok();
    }
    std::vector<uint8_t> bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<uint8_t> original(data, data + size);
    FuzzFile file(original);
    bootnest::Status status = bootnest::miniarc::EncryptArchive(file, "key", "password text");
    if (!status && file.bytes != original) __builtin_trap();
    if (file.bytes.size() != original.size()) __builtin_trap();
    return 0;
}
