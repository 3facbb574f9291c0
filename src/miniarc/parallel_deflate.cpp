// parallel_deflate.cpp -- raw deflate shared out to worker threads piece by
// piece; the calling thread reads, hands out and writes in order.
#include "miniarc/parallel_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "common/zstream.h"

namespace bootnest::miniarc {

namespace {

// The most a deflate distance reaches back: what each piece is primed with.
constexpr size_t kDictionary = 32768;

struct Piece {
    // The dictionary (the bytes just before the piece), then its own bytes.
    std::vector<uint8_t> input;
    size_t dictionary = 0;
    // The last piece ends the stream; the others end on a byte boundary
    // (a sync flush) so that the next piece's bits can follow.
    bool last = false;
    std::vector<uint8_t> output;
    uint32_t crc = 0;  // of the piece's own bytes, when wanted
    std::string error;
    bool done = false;
};

// Compresses one piece with stream, started on first use and reset after.
void Compress(ZStream &stream, Piece &piece, int level, bool wantCrc) {
    z_stream *z = stream.get();
    const detail::DeflateShape shape;  // the full window: pieces are large
    int status = stream.started() ? stream.Reset()
                                  : stream.StartDeflate(level, -shape.windowBits, shape.memLevel,
                                                        Z_DEFAULT_STRATEGY);
    if (status == Z_OK && piece.dictionary > 0) {
        status = deflateSetDictionary(z, piece.input.data(), static_cast<uInt>(piece.dictionary));
    }
    if (status != Z_OK) {
        piece.error = detail::DeflateError(z, status).message;
        return;
    }
    const uint8_t *own = piece.input.data() + piece.dictionary;
    size_t size = piece.input.size() - piece.dictionary;
    if (wantCrc) piece.crc = detail::UpdateCrc(0, own, size);

    // The bound, the sync flush's empty stored block and some slack: one
    // call does it unless zlib's bound is wrong, when the buffer grows.
    piece.output.resize(deflateBound(z, static_cast<uLong>(size)) + 64);
    z->next_in = const_cast<Bytef *>(own);
    z->avail_in = static_cast<uInt>(size);
    size_t produced = 0;
    const int flush = piece.last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        z->next_out = piece.output.data() + produced;
        z->avail_out = static_cast<uInt>(piece.output.size() - produced);
        status = deflate(z, flush);
        produced = piece.output.size() - z->avail_out;
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            piece.error = detail::DeflateError(z, status).message;
            return;
        }
        bool complete = piece.last ? status == Z_STREAM_END : z->avail_in == 0 && z->avail_out > 0;
        if (complete) break;
        piece.output.resize(piece.output.size() * 2);
    }
    piece.output.resize(produced);
}

// The worker threads and their queue. Without threads (none could be
// started) pieces are compressed on the submitting thread.
class Crew {
public:
    Crew(unsigned threads, int level, bool wantCrc) : level_(level), wantCrc_(wantCrc) {
        for (unsigned i = 0; i < threads; ++i) {
            try {
                workers_.emplace_back([this] { Work(); });
            } catch (const std::system_error &) {
                break;  // the ones started carry on
            }
        }
    }
    Crew(const Crew &) = delete;
    Crew &operator=(const Crew &) = delete;
    ~Crew() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        work_.notify_all();
        for (std::thread &worker : workers_) worker.join();
    }

    void Submit(const std::shared_ptr<Piece> &piece) {
        if (workers_.empty()) {
            Compress(ownStream_, *piece, level_, wantCrc_);
            piece->done = true;
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(piece);
        }
        work_.notify_one();
    }

    void Wait(const Piece &piece) {
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, [&] { return piece.done; });
    }

private:
    void Work() {
        ZStream stream;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            std::shared_ptr<Piece> piece = queue_.front();
            queue_.pop_front();
            lock.unlock();
            Compress(stream, *piece, level_, wantCrc_);
            lock.lock();
            piece->done = true;
            finished_.notify_all();
        }
    }

    const int level_;
    const bool wantCrc_;
    std::mutex mutex_;
    std::condition_variable work_, finished_;
    std::deque<std::shared_ptr<Piece>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
    ZStream ownStream_;
};

}  // namespace

bool UsesParallelDeflate(const EncodeOptions &options) {
    return options.threads > 1 && options.pieceSize > 0 && options.sizeHint >= 2 * options.pieceSize;
}

Status ParallelDeflate(detail::Input &input, detail::Output &output, const EncodeOptions &options) {
    const int level = options.level < 0 ? Z_DEFAULT_COMPRESSION : options.level;
    const size_t pieceSize = std::max<size_t>(options.pieceSize, 1);
    const bool wantCrc = input.CrcWanted();
    Crew crew(options.threads, level, wantCrc);
    // Two pieces per thread in flight: one being compressed, one waiting.
    const size_t depth = 2 * static_cast<size_t>(std::max(options.threads, 1u));

    std::deque<std::shared_ptr<Piece>> flight;
    std::vector<uint8_t> tail;  // the last bytes read, up to kDictionary
    uint32_t crc = 0;
    bool ended = false;
    while (!ended || !flight.empty()) {
        while (!ended && flight.size() < depth) {
            auto piece = std::make_shared<Piece>();
            piece->input.resize(tail.size() + pieceSize);
            if (!tail.empty()) std::memcpy(piece->input.data(), tail.data(), tail.size());
            piece->dictionary = tail.size();
            Result<size_t> got = input.Fill(piece->input.data() + tail.size(), pieceSize, false);
            if (!got) return got.error();
            piece->input.resize(tail.size() + *got);
            if (*got < pieceSize) {
                ended = true;
                piece->last = true;
            }
            size_t keep = std::min(kDictionary, piece->input.size());
            tail.assign(piece->input.end() - static_cast<std::ptrdiff_t>(keep), piece->input.end());
            crew.Submit(piece);
            flight.push_back(std::move(piece));
        }
        std::shared_ptr<Piece> front = std::move(flight.front());
        flight.pop_front();
        crew.Wait(*front);
        if (!front->error.empty()) return MakeError(front->error);
        if (wantCrc) {
            crc = static_cast<uint32_t>(crc32_combine(
                crc, front->crc, static_cast<z_off_t>(front->input.size() - front->dictionary)));
        }
        if (Status s = output.Put(front->output.data(), front->output.size()); !s) return s;
    }
    if (wantCrc) input.SetCrc(crc);
    return Status::Ok();
}

}  // namespace bootnest::miniarc
