// digest_text_test.cpp -- digest text in bases 2 to 64, checked against
// known texts and against conversion by repeated division.
#include "commands/digest_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "commands/sha1.h"

namespace bootnest::commands {
namespace {

// Writes bytes (big-endian) in base 2^log2base by dividing the number again
// and again, then pads with zero digits to ceil(8 * length / log2base).
std::string ByDivision(std::vector<uint8_t> number, int log2base) {
    // Each pass divides the whole big-endian number by the base in place, so the remainder left
    // after the last byte is the next digit, least significant first. A byte step never exceeds
    // (base - 1) * 256 + 255, which fits in unsigned.
    const unsigned base = 1u << log2base;
    // Rounded-up digit count: for 20 bytes, base 2^3 gives (160 + 2) / 3 = 54 digits and base 2^6
    // gives (160 + 5) / 6 = 27, the counts the all-zeros table expects.
    const size_t digits = (8 * number.size() + log2base - 1) / log2base;
    std::string text;
    // The loop runs exactly digits passes, so once the number reaches zero the remaining passes
    // emit remainder 0, which supplies the leading zero digits.
    while (text.size() < digits) {
        unsigned remainder = 0;
        for (uint8_t &byte : number) {
            const unsigned value = remainder * 256 + byte;
            byte = static_cast<uint8_t>(value / base);
            remainder = value % base;
        }
        text.push_back(kDigestAlphabet[remainder]);
    }
    // Digits were produced least significant first, so reversing puts the most significant digit
    // at the front.
    std::reverse(text.begin(), text.end());
    return text;
}

TEST(DigestText, DigestOfAbcInEveryBase) {
    const Sha1Digest digest = Sha1("abc", 3);
    struct Case {
        int log2base;
        const char *text;
    };
    const Case cases[] = {
        {1,
         "10101001100110010011111000110110010001110000011010000001011010101011101000111110"
         "00100101011100010111100001010000110000100110110010011100110100001101100010011101"},
        {2, "22212121033203121013001220011222232203320211130113201100300212302130310031202131"},
        {3, "124631174331070150055256437045342741206046623464154235"},
        {4, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {5, "l6cjsdi70q0mlehu4longk62died1m4t"},
        {6, "aCpfzp71E5GKzUBsnxgMCOsQdyt"},
    };
    // log2base 1 through 6 are bases 2 through 64, all against the same SHA-1 digest of "abc".
    for (const Case &c : cases) {
        SCOPED_TRACE(c.log2base);
        EXPECT_EQ(DigestText(digest.data(), digest.size(), c.log2base), c.text);
    }
}

// Leading zero bits: 2 in front for bases 8 and 64, none for the others.
TEST(DigestText, AllOnesAndAllZeros) {
    const std::vector<uint8_t> ones(20, 0xFF), zeros(20, 0);
    struct Case {
        int log2base;
        std::string onesText;
        size_t digits;
    };
    const Case cases[] = {
        {1, std::string(160, '1'), 160},       {2, std::string(80, '3'), 80},
        {3, "1" + std::string(53, '7'), 54},   {4, std::string(40, 'f'), 40},
        {5, std::string(32, 'v'), 32},         {6, "f" + std::string(26, ','), 27},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.log2base);
        EXPECT_EQ(DigestText(ones.data(), ones.size(), c.log2base), c.onesText);
        EXPECT_EQ(DigestText(zeros.data(), zeros.size(), c.log2base), std::string(c.digits, '0'));
    }
}

TEST(DigestText, MatchesRepeatedDivision) {
    std::mt19937 random(2024);
    for (int round = 0; round < 200; ++round) {
        // Every third round uses 20 bytes, the size of a SHA-1 digest; the others use 1 to 40
        // bytes.
        std::vector<uint8_t> bytes(round % 3 == 0 ? 20 : 1 + random() % 40);
        for (uint8_t &byte : bytes) byte = static_cast<uint8_t>(random());
        // A zero first byte makes the number shorter than its byte length, so the padded digit
        // count, not the value, sets how long the text is.
        if (round % 5 == 0) bytes[0] = 0;  // leading zero digits must stay
        for (int log2base = 1; log2base <= 6; ++log2base) {
            SCOPED_TRACE(testing::Message() << "round " << round << " base 2^" << log2base);
            EXPECT_EQ(DigestText(bytes.data(), bytes.size(), log2base),
                      ByDivision(bytes, log2base));
        }
    }
}

TEST(DigestText, RefusesBasesOutsideOneToSix) {
    const Sha1Digest digest = Sha1("abc", 3);
    // Values on both sides of the accepted range 1..6 must give an empty string.
    for (int log2base : {-1, 0, 7, 8}) {
        SCOPED_TRACE(log2base);
        EXPECT_EQ(DigestText(digest.data(), digest.size(), log2base), "");
    }
}

}  // namespace
}  // namespace bootnest::commands
