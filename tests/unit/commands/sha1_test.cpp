// sha1_test.cpp -- the SHA-1 core against the FIPS 180 examples and digests
// computed with Python's hashlib, on both compression functions.
#include "commands/sha1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace bootnest::commands {
namespace {

// High nibble first, in lowercase, matching how the expected digests are written.
std::string Hex(const Sha1Digest &digest) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : digest) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 15]);
    }
    return text;
}

// The bytes (7i + 3) mod 256, i = 0 .. length-1.
std::vector<uint8_t> Pattern(size_t length) {
    std::vector<uint8_t> bytes(length);
    // The cast to uint8_t wraps i * 7 + 3 modulo 256, so the pattern repeats every 256 bytes.
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

// Runs each test once per compression function this processor can run,
// putting the one chosen at start back afterwards.
class Sha1Test : public ::testing::TestWithParam<Sha1Engine> {
protected:
    // The active engine is recorded before switching, so TearDown can put it back; a false return
    // from Sha1SelectEngine skips the body.
    void SetUp() override {
        initial_ = Sha1ActiveEngine();
        if (!Sha1SelectEngine(GetParam())) GTEST_SKIP() << "processor lacks this engine";
    }
    void TearDown() override { Sha1SelectEngine(initial_); }

private:
    // Only a fallback; SetUp overwrites it before any selection.
    Sha1Engine initial_ = Sha1Engine::Portable;
};

TEST_P(Sha1Test, FipsExamples) {
    struct Case {
        std::string message;
        const char *digest;
    };
    const Case cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.substr(0, 20));
        EXPECT_EQ(Hex(Sha1(c.message.data(), c.message.size())), c.digest);
    }
}

TEST_P(Sha1Test, MillionAFedInUnevenPieces) {
    const std::string a(1000000, 'a');
    Sha1Context context;
    size_t at = 0;
    // Pieces run 1, 4, 13, 40, 121, 364, 93, 280, ... and always stay between 1 and 1000, so
    // updates both fill blocks partially and span several blocks.
    for (size_t piece = 1; at < a.size(); piece = piece * 3 % 1000 + 1) {
        // The final piece is clipped to what is left of the million bytes.
        const size_t n = std::min(piece, a.size() - at);
        context.Update(a.data() + at, n);
        at += n;
    }
    EXPECT_EQ(Hex(context.Finish()), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

// Lengths around the padding boundaries (55/56 bytes left in a block) and
// the block boundaries, digests from Python's hashlib.
TEST_P(Sha1Test, PaddingBoundaries) {
    struct Case {
        size_t length;
        const char *digest;
    };
    const Case cases[] = {
        {55, "ddf57317ef34bfee3b6df83d359098930eb278bc"},
        {56, "a0d492bb0fc889d0eca3bc137066ab6f4f74f369"},
        {57, "11a02dcf95859677a62e75024067c22b165d890f"},
        {63, "c55856749bef509bdfe6bfebfc7bf4e793e82132"},
        {64, "bede92be29c3874e1b54ddc77988d606fc857a8e"},
        {65, "b05a80522b053d6dc7e0a517d0e70212c7dad11f"},
        {119, "504e27376a6e0f0dba8295b85cb25dc4dfa17d23"},
        {120, "82134b02fb3f702491be9bed581eeab59334acb2"},
        {127, "34d5e582029e9b9b85b2febe31da3db7cdabaaea"},
        {128, "a09133e6730ffe899efb70204cb5646cd5dc24ee"},
        {1000, "4231a8a50a10fa9758db8ec71fdef855b751048a"},
        {4096, "6272f6754cd52a09ecc9c22764b6cc138a7c907b"},
        {100003, "529915eedeec54d44b84269deff6be2bf0c17649"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        const std::vector<uint8_t> data = Pattern(c.length);
        EXPECT_EQ(Hex(Sha1(data.data(), data.size())), c.digest);
    }
}

// The copy taken after "ab" must carry its own buffered bytes and length, so finishing one branch
// leaves the other unaffected.
TEST_P(Sha1Test, CopiedContextForks) {
    Sha1Context context;
    context.Update("ab", 2);
    Sha1Context fork = context;
    context.Update("c", 1);
    fork.Update("d", 1);
    // "ab" followed by "c" must equal the one-shot "abc" digest.
    EXPECT_EQ(Hex(context.Finish()), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Hex(fork.Finish()), Hex(Sha1("abd", 3)));
}

// Reset must clear both the absorbed "xyz" and whatever Finish left behind, so the next digest
// depends only on "abc".
TEST_P(Sha1Test, ResetAfterFinishStartsOver) {
    Sha1Context context;
    context.Update("xyz", 3);
    context.Finish();
    context.Reset();
    context.Update("abc", 3);
    EXPECT_EQ(Hex(context.Finish()), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// Every TEST_P above runs once per engine; the ShaExtensions runs skip in SetUp on processors
// where that engine cannot be selected.
INSTANTIATE_TEST_SUITE_P(Engines, Sha1Test,
                         ::testing::Values(Sha1Engine::Portable, Sha1Engine::ShaExtensions),
                         [](const ::testing::TestParamInfo<Sha1Engine> &info) {
                             // Gives each instance a readable suffix in place of its numeric
                             // index.
                             return info.param == Sha1Engine::Portable ? "Portable"
                                                                       : "ShaExtensions";
                         });

// Both compression functions agree on random data of every length up to a
// few blocks and on larger pieces, however it is split into updates.
TEST(Sha1Engines, AgreeOnRandomData) {
    if (!Sha1EngineAvailable(Sha1Engine::ShaExtensions)) GTEST_SKIP() << "no SHA extensions";
    // The engine in effect before the loop, restored once all lengths have run.
    const Sha1Engine initial = Sha1ActiveEngine();
    std::mt19937 random(1802);
    std::vector<size_t> lengths;
    // Every length from 0 to 300 covers empty input and each partial-block remainder across
    // several 64-byte blocks.
    for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    // Lengths just around 4096 and a large odd length exercise long runs of whole blocks.
    for (size_t n : {4095, 4096, 4097, 65536, 1000003}) lengths.push_back(n);
    for (size_t length : lengths) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> data(length);
        for (uint8_t &byte : data) byte = static_cast<uint8_t>(random());
        Sha1Digest digests[2];
        const Sha1Engine engines[2] = {Sha1Engine::Portable, Sha1Engine::ShaExtensions};
        for (int e = 0; e < 2; ++e) {
            ASSERT_TRUE(Sha1SelectEngine(engines[e]));
            Sha1Context context;
            size_t at = 0;
            while (at < length) {
                // Pieces of 0 to 149 bytes, so zero-length updates are included and pieces
                // straddle block edges at random points.
                const size_t n = std::min<size_t>(random() % 150, length - at);
                context.Update(data.data() + at, n);
                at += n;
            }
            digests[e] = context.Finish();
            // Incremental and one-shot hashing must agree under the same engine.
            EXPECT_EQ(digests[e], Sha1(data.data(), data.size()));
        }
        // Compared as hex so that a mismatch between the two engines prints readable digests.
        EXPECT_EQ(Hex(digests[0]), Hex(digests[1]));
    }
    Sha1SelectEngine(initial);
}

TEST(Sha1Engines, PortableAlwaysAvailable) {
    EXPECT_TRUE(Sha1EngineAvailable(Sha1Engine::Portable));
}

}  // namespace
}  // namespace bootnest::commands
