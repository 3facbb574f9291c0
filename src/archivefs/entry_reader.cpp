// entry_reader.cpp -- reading one archive entry: stored, deflated or LZMA data,
// optionally behind a keystream cipher, with seeks in both directions.
#include "archivefs/entry_reader.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "common/zstream.h"

namespace bootnest::archivefs {

// An expander fed from the reader's input buffer, writing into the caller's.
class EntryReader::Decoder {
public:
    // Decode results besides 0 (go on) and 1 (the stream ended).
    static constexpr int kCorrupt = -1;  // the data is damaged
    static constexpr int kShort = -2;    // the input ran out in mid-stream

    virtual ~Decoder() = default;
    // Back to the start of the stream, with no input.
    virtual Status Reset() = 0;
    virtual void Feed(const uint8_t *data, size_t n) = 0;
    virtual bool NeedsInput() const = 0;
    // Expands into out. Returns 0 to go on, 1 at the end of the stream,
    // kCorrupt or kShort; *produced is what it wrote either way. finish says
    // that the input fed is the last there is, so that the expander gives
    // out everything that input holds.
    virtual int Decode(uint8_t *out, size_t n, size_t *produced, bool finish) = 0;
    virtual ReadError CorruptError() const = 0;
};

// Raw deflate data (no zlib header or trailer), expanded with zlib's raw
// inflater: whatever follows the end of the stream is never looked at.
class EntryReader::InflateDecoder final : public Decoder {
public:
    Status Reset() override {
        int rc = stream_.started() ? stream_.Reset() : stream_.StartInflate(-MAX_WBITS);
        if (rc != Z_OK) return MakeError("cannot start the inflater");
        Feed(nullptr, 0);
        return Status::Ok();
    }
    void Feed(const uint8_t *data, size_t n) override {
        stream_->next_in = const_cast<Bytef *>(data);
        stream_->avail_in = static_cast<uInt>(n);
    }
    bool NeedsInput() const override { return stream_->avail_in == 0; }
    int Decode(uint8_t *out, size_t n, size_t *produced, bool) override {
        stream_->next_out = out;
        stream_->avail_out = static_cast<uInt>(n);
        // Without a flush request inflate already gives out all it can.
        int rc = inflate(stream_.get(), Z_NO_FLUSH);
        *produced = n - stream_->avail_out;
        if (rc == Z_OK) return 0;
        if (rc == Z_STREAM_END) return 1;
        // No progress possible: the input ran out in mid-stream.
        if (rc == Z_BUF_ERROR) return kShort;
        return kCorrupt;
    }
    ReadError CorruptError() const override { return ReadError::CorruptDeflate; }

private:
    ZStream stream_;
};

// An LZMA stream as the LZMA SDK writes it without a size field: a properties
// byte and a 32-bit little-endian dictionary size, then range-coded data.
class EntryReader::LzmaDecoder final : public Decoder {
    // The largest dictionary the LZMA SDK's and xz's presets use is 64 MiB;
    // allow four times that.
    static constexpr uint32_t kMaxDictionary = 256u << 20;

public:
    explicit LzmaDecoder(uint64_t outputSize) : outputSize_(outputSize) {}
    ~LzmaDecoder() override { lzma_end(&stream_); }
    Status Reset() override {
        lzma_end(&stream_);
        stream_ = LZMA_STREAM_INIT;
        started_ = false;
        headerHave_ = 0;
        input_ = nullptr;
        inputAvail_ = 0;
        return Status::Ok();
    }
    void Feed(const uint8_t *data, size_t n) override {
        input_ = data;
        inputAvail_ = n;
    }
    bool NeedsInput() const override { return inputAvail_ == 0; }
    int Decode(uint8_t *out, size_t n, size_t *produced, bool finish) override {
        *produced = 0;
        if (!started_) {
            size_t take = std::min(sizeof header_ - headerHave_, inputAvail_);
            std::copy(input_, input_ + take, header_ + headerHave_);
            headerHave_ += take;
            input_ += take;
            inputAvail_ -= take;
            if (headerHave_ < sizeof header_) return finish ? kShort : 0;
            if (!Start()) return kCorrupt;
        }
        stream_.next_in = input_;
        stream_.avail_in = inputAvail_;
        stream_.next_out = out;
        stream_.avail_out = n;
        // With the last input fed, LZMA_FINISH makes the decoder give out
        // everything that input holds rather than wait for more.
        lzma_ret rc = lzma_code(&stream_, finish ? LZMA_FINISH : LZMA_RUN);
        input_ = stream_.next_in;
        inputAvail_ = stream_.avail_in;
        *produced = n - stream_.avail_out;
        if (rc == LZMA_OK) return 0;
        if (rc == LZMA_STREAM_END) return 1;
        if (rc == LZMA_BUF_ERROR) return kShort;
        return kCorrupt;
    }
    ReadError CorruptError() const override { return ReadError::CorruptLzma; }

private:
    bool Start() {
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
        if (lzma_properties_decode(&filters[0], nullptr, header_, sizeof header_) != LZMA_OK) return false;
        auto *options = static_cast<lzma_options_lzma *>(filters[0].options);
        // Matches never reach back further than the entry's own size, so a
        // larger dictionary would only let a damaged header claim memory; and
        // no writer uses more than kMaxDictionary.
        uint32_t useful = static_cast<uint32_t>(
            std::min<uint64_t>(std::max<uint64_t>(outputSize_, LZMA_DICT_SIZE_MIN), kMaxDictionary));
        options->dict_size = std::max<uint32_t>(std::min(options->dict_size, useful), LZMA_DICT_SIZE_MIN);
        lzma_ret rc = lzma_raw_decoder(&stream_, filters);
        free(options);
        started_ = rc == LZMA_OK;
        return started_;
    }

    uint64_t outputSize_;
    lzma_stream stream_ = LZMA_STREAM_INIT;
    uint8_t header_[5] = {};
    size_t headerHave_ = 0;
    bool started_ = false;
    const uint8_t *input_ = nullptr;
    size_t inputAvail_ = 0;
};

const char *ReadErrorMessage(ReadError error) {
    switch (error) {
    case ReadError::CorruptDeflate: return "corrupt deflate data";
    case ReadError::CorruptLzma: return "corrupt LZMA data";
    case ReadError::EndsEarly: return "entry data ends early";
    case ReadError::WrongPassword: return "wrong password?";
    case ReadError::Io: return "cannot read the archive file";
    case ReadError::None:
    case ReadError::BadSeek: break;
    }
    return nullptr;
}

EntryReader::EntryReader(StreamSource &source, const EntryLayout &layout,
                         std::unique_ptr<Keystream> keystream)
    : source_(source), layout_(layout), keystream_(std::move(keystream)) {}

EntryReader::~EntryReader() = default;

Status EntryReader::Open() {
    // Sizes beyond what the archive can hold are out of any file's reach.
    if (layout_.uncompressedSize > static_cast<uint64_t>(INT64_MAX) ||
        layout_.storedSize > static_cast<uint64_t>(INT64_MAX)) {
        return MakeError("entry size out of range");
    }
    const auto size = static_cast<int64_t>(layout_.uncompressedSize);
    const auto stored = static_cast<int64_t>(layout_.storedSize);
    switch (layout_.method) {
    case Method::Stored:
        // A stored entry never delivers more than it occupies in the archive.
        remaining_ = std::min(size, stored);
        break;
    case Method::Deflate:
        decoder_ = std::make_unique<InflateDecoder>();
        remaining_ = size;
        break;
    case Method::Lzma:
        decoder_ = std::make_unique<LzmaDecoder>(layout_.uncompressedSize);
        remaining_ = size;
        break;
    case Method::Unsupported:
        return MakeError("unsupported compression method");
    }
    if (decoder_) {
        inputBuffer_ = std::make_unique<uint8_t[]>(layout_.inputBufferSize);
        Status status = decoder_->Reset();
        if (!status) return status;
    }
    compressedRemaining_ = stored;
    position_ = 0;
    pending_ = ReadError::None;
    int64_t reached = source_.Seek(layout_.dataOffset);
    if (reached < 0) return MakeError("cannot seek to the entry's data");
    dataStart_ = reached;
    return Status::Ok();
}

int EntryReader::Read(uint8_t *buf, int count, bool decrypt, ReadError *error) {
    *error = ReadError::None;
    if (pending_ != ReadError::None) {
        // A failure met after the previous read's last good byte.
        *error = pending_;
        return -1;
    }
    if (count < 0) count = 0;
    if (count > remaining_) count = static_cast<int>(remaining_);
    if (count == 0) return 0;
    int n;
    if (decoder_) {
        ReadError failure = ReadError::None;
        n = static_cast<int>(ReadCompressed(buf, static_cast<size_t>(count), decrypt, &failure));
        if (failure != ReadError::None) {
            if (n == 0) {
                *error = failure;
                return -1;
            }
            pending_ = failure;
        }
    } else {
        n = ReadStored(buf, count, decrypt, error);
        if (n < 0) return -1;
    }
    remaining_ -= n;
    position_ += n;
    return n;
}

int EntryReader::ReadStored(uint8_t *buf, int count, bool decrypt, ReadError *error) {
    long n = source_.Read(buf, static_cast<size_t>(count));
    if (n <= 0) {
        // A stored entry's bytes all lie in the archive; none means the file
        // ends before the records say it does.
        *error = n == 0 ? ReadError::EndsEarly : ReadError::Io;
        return -1;
    }
    Decrypt(buf, static_cast<size_t>(n), decrypt);
    return static_cast<int>(n);
}

void EntryReader::Decrypt(uint8_t *buf, size_t n, bool decrypt) {
    if (!keystream_) return;
    // Bytes read while no password is stored are delivered as they are, but
    // the keystream still moves past them, so that it stays in line with
    // the stored bytes when a password is stored again.
    if (decrypt) {
        keystream_->Apply(buf, n);
    } else {
        keystream_->Skip(n);
    }
}

long EntryReader::Refill(bool decrypt) {
    size_t want = static_cast<size_t>(
        std::min<int64_t>(compressedRemaining_, static_cast<int64_t>(layout_.inputBufferSize)));
    long n = source_.Read(inputBuffer_.get(), want);
    if (n < 0) return -1;
    if (n == 0) {
        // The archive ends before the entry's stored bytes do: take what
        // came as all there is.
        compressedRemaining_ = 0;
        return 0;
    }
    Decrypt(inputBuffer_.get(), static_cast<size_t>(n), decrypt);
    compressedRemaining_ -= n;
    decoder_->Feed(inputBuffer_.get(), static_cast<size_t>(n));
    return n;
}

ReadError EntryReader::DecodeFailure(int code) const {
    if (code == Decoder::kShort) return ReadError::EndsEarly;
    // Data deciphered with another key than the writer's never expands.
    return layout_.encrypted ? ReadError::WrongPassword : decoder_->CorruptError();
}

size_t EntryReader::ReadCompressed(uint8_t *buf, size_t count, bool decrypt, ReadError *error) {
    size_t produced = 0;
    while (produced < count) {
        if (decoder_->NeedsInput() && compressedRemaining_ > 0 && Refill(decrypt) < 0) {
            *error = ReadError::Io;
            break;
        }
        const bool last = decoder_->NeedsInput() && compressedRemaining_ == 0;
        size_t got = 0;
        int rc = decoder_->Decode(buf + produced, count - produced, &got, last);
        produced += got;
        if (rc < 0) {
            *error = DecodeFailure(rc);
            break;
        }
        if (rc == 1 && produced < count) {
            // The stream ended before the entry's size.
            *error = ReadError::EndsEarly;
            break;
        }
        if (rc == 0 && got == 0 && last) {
            // Input used up, nothing more comes out: the stream is cut short.
            *error = ReadError::EndsEarly;
            break;
        }
    }
    return produced;
}

Status EntryReader::Restart() {
    Status status = decoder_->Reset();
    if (!status) return status;
    if (source_.Seek(dataStart_) < 0) return MakeError("cannot seek to the entry's data");
    remaining_ += position_;
    position_ = 0;
    compressedRemaining_ = static_cast<int64_t>(layout_.storedSize);
    pending_ = ReadError::None;
    if (keystream_) keystream_->Restart();
    return Status::Ok();
}

int64_t EntryReader::Seek(int64_t offset, int mode, bool decrypt, ReadError *error) {
    int64_t base = mode == 0 ? 0 : mode == 1 ? position_ : position_ + remaining_;
    int64_t target;
    *error = ReadError::BadSeek;
    // A target past either end of the 64-bit range behaves as one far past
    // that end of the entry.
    if (__builtin_add_overflow(base, offset, &target)) target = offset > 0 ? INT64_MAX : INT64_MIN;

    if (!decoder_) {
        int64_t limit = position_ + remaining_;
        if (target < 0 || target > limit) return -1;
        int64_t reached = source_.Seek(dataStart_ + target);
        if (reached < 0) return -1;
        position_ = reached - dataStart_;
        remaining_ = limit - position_;
        if (keystream_) {
            keystream_->Restart();
            keystream_->Skip(static_cast<uint64_t>(position_));
        }
        *error = ReadError::None;
        return position_;
    }

    if (target < position_ && !Restart()) return -1;
    // Forward: expand and discard up to the target.
    uint8_t scratch[16384];
    while (position_ < target) {
        int want = static_cast<int>(std::min<int64_t>(target - position_, sizeof scratch));
        int n = Read(scratch, want, decrypt, error);
        if (n <= 0) {
            if (n == 0) *error = ReadError::BadSeek;
            return -1;
        }
    }
    *error = ReadError::None;
    return position_;
}

}  // namespace bootnest::archivefs
