// payload_builder.h -- from the [files] rules of setup.conf to the payload:
// the tree to install, its files packed into solid blocks (files of one kind
// side by side, since they compress best together) and the manifest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "setup/block_encoder.h"
#include "setup/manifest.h"
#include "setup/setup_config.h"

namespace bootnest::setup {

struct PayloadItem {
    enum class Kind { File, Dir, Link };
    Kind kind = Kind::File;
    std::string source;  // the file on the build machine
    std::string path;    // below the installation folder
    std::string target;  // links: what the link holds
    uint32_t mode = 0644;
    uint64_t size = 0;
    int64_t mtime = kNoTime;  // files: the source's modification time
};

// Expands every rule. Errors name the file and line of the rule: a source
// that matches nothing, a path installed twice, a link that leads outside the
// installation, a name the manifest cannot hold.
Result<std::vector<PayloadItem>> CollectPayload(const SetupConfig &config);

struct PayloadOptions {
    BlockMethod method = BlockMethod::Lzma;
    int level = 9;
    uint64_t blockSize = 48u << 20;  // bytes of files per block, before compression
    unsigned threads = 0;            // 0: one per processor
};

struct Payload {
    Manifest manifest;                         // block names "0000", "0001", ...
    std::vector<std::vector<uint8_t>> stored;  // each block's bytes as stored
    std::vector<char> methods;                 // each block's method letter: L, Z or 0
};

// Reads, digests and compresses every file. A file larger than the block
// size fills blocks of its own, which it runs through in the manifest. Fails naming a file that cannot
// be read or that changed size while the builder ran.
Result<Payload> BuildPayload(const std::vector<PayloadItem> &items, const PayloadOptions &options);

}  // namespace bootnest::setup
