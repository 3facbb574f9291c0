// fuzz_setup_manifest.cpp -- libFuzzer target: the payload manifest reader
// over arbitrary text; what it accepts must write back to text it reads the
// same way.
#include <cstddef>
#include <cstdint>
#include <string>

#include "setup/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace bootnest::setup;
    std::string text(reinterpret_cast<const char *>(data), size);
    bootnest::Result<Manifest> parsed = ParseManifest(text);
    if (!parsed) return 0;
    const Manifest &manifest = *parsed;
    // A file lies in its block and, running on, in the blocks after it.
    std::vector<uint64_t> after(manifest.blocks.size() + 1, 0);
    for (size_t b = manifest.blocks.size(); b-- > 0;) after[b] = after[b + 1] + manifest.blocks[b].size;
    for (const FileRecord &file : manifest.files) {
        if (file.block >= manifest.blocks.size() || file.offset > manifest.blocks[file.block].size ||
            file.size > after[file.block] - file.offset) {
            __builtin_trap();
        }
    }
    std::string again = FormatManifest(manifest);
    bootnest::Result<Manifest> reparsed = ParseManifest(again);
    if (!reparsed || FormatManifest(*reparsed) != again) __builtin_trap();
    return 0;
}
