// sha1.cpp -- SHA-1 (FIPS 180): message padding, the portable compression
// function and the one that runs on the x86 SHA extensions.
#include "commands/sha1.h"

#include <atomic>
#include <cstring>
#include <utility>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace bootnest::commands {

namespace {

// Runs the compression function over blocks 64-byte blocks of data.
using CompressFunction = void (*)(uint32_t words[5], const uint8_t *data, size_t blocks);

const uint32_t kInitialWords[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u,
                                  0xC3D2E1F0u};

inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t LoadBigEndian32(const uint8_t *p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline void StoreBigEndian32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// ---------------------------------------------------------------------------
// Portable compression function. The 80 rounds are expanded at compile time:
// each round is one Step<t>, five of them rotate the roles of a..e back to
// where they started, and the message schedule lives in a ring of 16 words.

template <int Stage>
inline uint32_t RoundFunction(uint32_t b, uint32_t c, uint32_t d) {
    if constexpr (Stage == 0) return d ^ (b & (c ^ d));        // Ch
    if constexpr (Stage == 1 || Stage == 3) return b ^ c ^ d;  // Parity
    if constexpr (Stage == 2) return (b & c) | (d & (b | c));  // Maj
}

template <int Stage>
constexpr uint32_t kRoundConstant = Stage == 0   ? 0x5A827999u
                                   : Stage == 1 ? 0x6ED9EBA1u
                                   : Stage == 2 ? 0x8F1BBCDCu
                                                : 0xCA62C1D6u;

template <int T>
inline void Step(uint32_t a, uint32_t &b, uint32_t c, uint32_t d, uint32_t &e, uint32_t w[16]) {
    uint32_t x;
    if constexpr (T < 16) {
        x = w[T];
    } else {
        // W[t] = rotl1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]), indices modulo 16.
        x = Rotl(w[(T + 13) & 15] ^ w[(T + 8) & 15] ^ w[(T + 2) & 15] ^ w[T & 15], 1);
        w[T & 15] = x;
    }
    e += Rotl(a, 5) + RoundFunction<T / 20>(b, c, d) + kRoundConstant<T / 20> + x;
    b = Rotl(b, 30);
}

template <int T>
inline void FiveSteps(uint32_t &a, uint32_t &b, uint32_t &c, uint32_t &d, uint32_t &e,
                      uint32_t w[16]) {
    Step<T>(a, b, c, d, e, w);
    Step<T + 1>(e, a, b, c, d, w);
    Step<T + 2>(d, e, a, b, c, w);
    Step<T + 3>(c, d, e, a, b, w);
    Step<T + 4>(b, c, d, e, a, w);
}

template <int... Group>
inline void EightyRounds(uint32_t &a, uint32_t &b, uint32_t &c, uint32_t &d, uint32_t &e,
                         uint32_t w[16], std::integer_sequence<int, Group...>) {
    (FiveSteps<Group * 5>(a, b, c, d, e, w), ...);
}

void CompressPortable(uint32_t words[5], const uint8_t *data, size_t blocks) {
    for (; blocks > 0; --blocks, data += kSha1BlockSize) {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = LoadBigEndian32(data + 4 * i);
        uint32_t a = words[0], b = words[1], c = words[2], d = words[3], e = words[4];
        EightyRounds(a, b, c, d, e, w, std::make_integer_sequence<int, 16>());
        words[0] += a;
        words[1] += b;
        words[2] += c;
        words[3] += d;
        words[4] += e;
    }
}

// ---------------------------------------------------------------------------
// Compression function on the SHA extensions. Each SHA1RNDS4 runs four rounds
// on ABCD; the fifth word E is carried in the top lane of a second register,
// and SHA1NEXTE derives the next group's E from ABCD four rounds back. The
// schedule works on four words at a time:
//   W[g] = SHA1MSG2(SHA1MSG1(W[g-4], W[g-3]) ^ W[g-2], W[g-1]).

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))

bool ProcessorHasShaExtensions() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    const bool ssse3 = (ecx & (1u << 9)) != 0;
    const bool sse41 = (ecx & (1u << 19)) != 0;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    const bool sha = (ebx & (1u << 29)) != 0;
    return ssse3 && sse41 && sha;
}

// Four rounds (group G of 20): schedules W[G] into w[G % 4], then runs them.
// saved holds ABCD as it was before the previous group.
template <int G>
__attribute__((target("sha,sse4.1"), always_inline)) inline void ShaGroup(
    __m128i &abcd, const __m128i &eStart, __m128i &saved, __m128i (&w)[4], const uint8_t *block,
    const __m128i &byteSwap) {
    __m128i &current = w[G % 4];
    if constexpr (G < 4) {
        current = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 16 * G)), byteSwap);
    } else {
        current = _mm_sha1msg2_epu32(
            _mm_xor_si128(_mm_sha1msg1_epu32(current, w[(G + 1) % 4]), w[(G + 2) % 4]),
            w[(G + 3) % 4]);
    }
    __m128i e;
    if constexpr (G == 0) {
        e = _mm_add_epi32(eStart, current);
    } else {
        e = _mm_sha1nexte_epu32(saved, current);
    }
    saved = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e, G / 5);
}

template <int... G>
__attribute__((target("sha,sse4.1"), always_inline)) inline void ShaBlock(
    __m128i &abcd, const __m128i &eStart, __m128i &saved, const uint8_t *block,
    const __m128i &byteSwap, std::integer_sequence<int, G...>) {
    __m128i w[4];
    (ShaGroup<G>(abcd, eStart, saved, w, block, byteSwap), ...);
}

__attribute__((target("sha,sse4.1"))) void CompressShaExtensions(uint32_t words[5],
                                                                  const uint8_t *data,
                                                                  size_t blocks) {
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    // Lanes from the top: A B C D, and E alone in the top lane.
    __m128i abcd =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(words)), 0x1B);
    __m128i e = _mm_set_epi32(static_cast<int>(words[4]), 0, 0, 0);
    for (; blocks > 0; --blocks, data += kSha1BlockSize) {
        const __m128i abcdStart = abcd;
        __m128i saved = abcd;
        ShaBlock(abcd, e, saved, data, byteSwap, std::make_integer_sequence<int, 20>());
        e = _mm_sha1nexte_epu32(saved, e);
        abcd = _mm_add_epi32(abcd, abcdStart);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(words), _mm_shuffle_epi32(abcd, 0x1B));
    words[4] = static_cast<uint32_t>(_mm_extract_epi32(e, 3));
}

#else

bool ProcessorHasShaExtensions() { return false; }

void CompressShaExtensions(uint32_t words[5], const uint8_t *data, size_t blocks) {
    CompressPortable(words, data, blocks);
}

#endif

bool ShaExtensionsAvailable() {
    static const bool available = ProcessorHasShaExtensions();
    return available;
}

std::atomic<CompressFunction> &ActiveCompress() {
    static std::atomic<CompressFunction> active{ShaExtensionsAvailable() ? CompressShaExtensions
                                                                         : CompressPortable};
    return active;
}

inline void Compress(uint32_t words[5], const uint8_t *data, size_t blocks) {
    ActiveCompress().load(std::memory_order_relaxed)(words, data, blocks);
}

}  // namespace

bool Sha1EngineAvailable(Sha1Engine engine) {
    return engine == Sha1Engine::Portable || ShaExtensionsAvailable();
}

Sha1Engine Sha1ActiveEngine() {
    return ActiveCompress().load() == CompressShaExtensions ? Sha1Engine::ShaExtensions
                                                            : Sha1Engine::Portable;
}

bool Sha1SelectEngine(Sha1Engine engine) {
    if (!Sha1EngineAvailable(engine)) return false;
    ActiveCompress().store(engine == Sha1Engine::ShaExtensions ? CompressShaExtensions
                                                               : CompressPortable);
    return true;
}

void Sha1Context::Reset() {
    std::memcpy(words_, kInitialWords, sizeof words_);
    length_ = 0;
}

void Sha1Context::Update(const void *data, size_t length) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    size_t used = static_cast<size_t>(length_ % kSha1BlockSize);
    length_ += length;
    if (used > 0) {
        size_t take = kSha1BlockSize - used;
        if (take > length) take = length;
        std::memcpy(block_ + used, p, take);
        p += take;
        length -= take;
        if (used + take < kSha1BlockSize) return;
        Compress(words_, block_, 1);
    }
    if (length >= kSha1BlockSize) {
        size_t blocks = length / kSha1BlockSize;
        Compress(words_, p, blocks);
        p += blocks * kSha1BlockSize;
        length -= blocks * kSha1BlockSize;
    }
    if (length > 0) std::memcpy(block_, p, length);
}

Sha1Digest Sha1Context::Finish() {
    const uint64_t bits = length_ * 8;
    size_t used = static_cast<size_t>(length_ % kSha1BlockSize);
    block_[used++] = 0x80;
    if (used > kSha1BlockSize - 8) {
        std::memset(block_ + used, 0, kSha1BlockSize - used);
        Compress(words_, block_, 1);
        used = 0;
    }
    std::memset(block_ + used, 0, kSha1BlockSize - 8 - used);
    StoreBigEndian32(block_ + 56, static_cast<uint32_t>(bits >> 32));
    StoreBigEndian32(block_ + 60, static_cast<uint32_t>(bits));
    Compress(words_, block_, 1);

    Sha1Digest digest;
    for (int i = 0; i < 5; ++i) StoreBigEndian32(digest.data() + 4 * i, words_[i]);
    // Nothing of the message may linger in the context.
    std::memset(words_, 0, sizeof words_);
    std::memset(block_, 0, sizeof block_);
    length_ = 0;
    return digest;
}

Sha1Digest Sha1(const void *data, size_t length) {
    Sha1Context context;
    context.Update(data, length);
    return context.Finish();
}

}  // namespace bootnest::commands
