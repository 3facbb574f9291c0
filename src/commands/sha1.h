// sha1.h -- SHA-1 (FIPS 180) over byte buffers, with a path for processors
// that have the x86 SHA extensions and a portable path for all others.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace bootnest::commands {

constexpr size_t kSha1DigestSize = 20;
constexpr size_t kSha1BlockSize = 64;

using Sha1Digest = std::array<uint8_t, kSha1DigestSize>;

// The compression functions a context can run on. Both give the same digests.
enum class Sha1Engine { Portable, ShaExtensions };

// True when the engine can run on this processor (Portable always can).
bool Sha1EngineAvailable(Sha1Engine engine);

// The engine every context uses. At start it is ShaExtensions where the
// processor has them, Portable elsewhere.
Sha1Engine Sha1ActiveEngine();

// Makes every context use engine from now on. Returns false, changing
// nothing, when the engine cannot run here. Meant for tests and benchmarks.
bool Sha1SelectEngine(Sha1Engine engine);

// The running state of one digest: five chaining words, the message length
// and the partial block. Plain data: copying a context forks the digest.
class Sha1Context {
public:
    Sha1Context() { Reset(); }

    // Starts a new message.
    void Reset();

    // Feeds length bytes. Consecutive calls equal one call on the
    // concatenation.
    void Update(const void *data, size_t length);

    // Pads the message, returns its digest and clears the whole context
    // (Reset() is needed before it is fed again).
    Sha1Digest Finish();

private:
    uint32_t words_[5];
    uint64_t length_;  // bytes fed so far; the padding takes it as bits, modulo 2^64
    uint8_t block_[kSha1BlockSize];
};

// The digest of one buffer.
Sha1Digest Sha1(const void *data, size_t length);

}  // namespace bootnest::commands
