// block_encoder.cpp -- LZMA and deflate compression of whole payload blocks.
#include "setup/block_encoder.h"

#include <lzma.h>

#include <string>

#include "commands/zlib_codec.h"

namespace bootnest::setup {

namespace {

// The smallest dictionary given to LZMA, 64 KiB; the loop below doubles it from here.
constexpr uint32_t kMinDictionary = 1u << 16;

Result<std::vector<uint8_t>> EncodeLzma(const std::vector<uint8_t> &data, int level) {
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, static_cast<uint32_t>(level)) != 0) {
        return MakeError("bad LZMA level " + std::to_string(level));
    }
    // A dictionary larger than the block costs the decoder memory for nothing.
    uint32_t dictionary = kMinDictionary;
    while (dictionary < data.size() && dictionary < options.dict_size) dictionary <<= 1;
    // The dictionary becomes the first power of two from 64 KiB up that covers the block, unless
    // the preset's own is smaller. For example, a 200000-byte block gives 65536, 131072, then
    // 262144. A block larger than the preset's dictionary keeps the preset's size.
    if (dictionary < options.dict_size) options.dict_size = dictionary;
    // At the strongest preset, the longest match length the format has:
    // a little smaller for text, decoded as fast, encoded more slowly.
    if (level >= 9) options.nice_len = 273;

    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    // The first five bytes are the properties byte and the 32-bit dictionary size. The encoded
    // stream is written after them.
    std::vector<uint8_t> out(5);
    if (lzma_properties_encode(filters, out.data()) != LZMA_OK) {
        return MakeError("unexpected lzma encoder error: bad properties");
    }
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK) {
        return MakeError("unexpected lzma encoder error: cannot start the encoder");
    }
    // Room for incompressible input plus slack. If the encoder still runs short, the loop below
    // grows the buffer.
    out.resize(5 + data.size() + data.size() / 16 + 4096);
    stream.next_in = data.data();
    stream.avail_in = data.size();
    stream.next_out = out.data() + 5;
    stream.avail_out = out.size() - 5;
    lzma_ret rc;
    // With LZMA_FINISH, LZMA_OK means the encoder has more to write. The buffer doubles, and
    // output resumes where it stopped.
    while ((rc = lzma_code(&stream, LZMA_FINISH)) == LZMA_OK) {
        size_t used = out.size() - stream.avail_out;
        out.resize(out.size() * 2);
        stream.next_out = out.data() + used;
        stream.avail_out = out.size() - used;
    }
    // This counts from the start of out, so it includes the five header bytes.
    size_t used = out.size() - stream.avail_out;
    lzma_end(&stream);
    // Only LZMA_STREAM_END means the data ended with its end marker. Any other code is reported
    // with its number after lzma_end has freed the encoder.
    if (rc != LZMA_STREAM_END) {
        return MakeError("unexpected lzma encoder error: code " + std::to_string(static_cast<int>(rc)));
    }
    out.resize(used);
    return out;
}

// Raw deflate into a buffer of the codec's worst-case size, trimmed to what it wrote. A codec
// error is passed on as it is.
Result<std::vector<uint8_t>> EncodeDeflate(const std::vector<uint8_t> &data, int level) {
    std::vector<uint8_t> out(commands::CompressCapacity(data.size()));
    Result<size_t> size = commands::Compress(data.data(), data.size(), commands::ZlibFormat::Raw,
                                             level, out.data(), out.size());
    if (!size) return size.error();
    out.resize(*size);
    return out;
}

}  // namespace

Result<std::vector<uint8_t>> EncodeBlock(const std::vector<uint8_t> &data, BlockMethod method,
                                         int level) {
    // Any method other than Lzma takes the deflate path.
    return method == BlockMethod::Lzma ? EncodeLzma(data, level) : EncodeDeflate(data, level);
}

}  // namespace bootnest::setup
