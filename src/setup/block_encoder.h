// block_encoder.h -- compresses one payload block into the stored bytes of a
// CRAP entry: LZMA (properties byte, 32-bit dictionary size, raw LZMA1 data
// with an end marker: method "L") or raw deflate (method "Z").
//
// A small in-memory encoder over liblzma and zlib; blocks are whole in
// memory anyway, since the builder fills them before compressing.
#pragma once

#include <cstdint>
#include <vector>

#include "common/result.h"

namespace bootnest::setup {

enum class BlockMethod { Lzma, Deflate };

// Compresses data. level is the xz preset (0-9) for LZMA, 1-9 for deflate.
// The LZMA dictionary is no larger than the block needs. Fails with the
// library's complaint.
Result<std::vector<uint8_t>> EncodeBlock(const std::vector<uint8_t> &data, BlockMethod method,
                                         int level);

}  // namespace bootnest::setup
