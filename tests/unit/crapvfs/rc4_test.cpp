// rc4_test.cpp -- RC4 against published ARCFOUR test vectors.
#include "crapvfs/rc4.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace bootnest::crapvfs {
namespace {

// Copies the characters only, with no terminating NUL, so "Key" becomes a 3-byte key.
std::vector<uint8_t> Bytes(const std::string &text) { return {text.begin(), text.end()}; }

// Reads two hex digits per byte, so "0a1b" gives {0x0a, 0x1b}; the loop needs n + 1 < size, so a
// trailing odd digit is dropped and an empty string gives no bytes.
std::vector<uint8_t> FromHex(const std::string &hex) {
    std::vector<uint8_t> bytes;
    for (size_t n = 0; n + 1 < hex.size(); n += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(n, 2), nullptr, 16)));
    }
    return bytes;
}

// The schedule's 0 return is checked as a non-fatal expectation, and the state comes back by
// value, so every caller starts a keystream from its first byte.
Rc4State Keyed(const std::vector<uint8_t> &key) {
    Rc4State state;
    EXPECT_EQ(Rc4KeySchedule(key.data(), key.size(), &state), 0);
    return state;
}

// Each plaintext is encrypted in place in one call, and the buffer must then equal the hex
// ciphertext; SCOPED_TRACE tags any failure with the key text.
TEST(Rc4Test, TextKeyVectors) {
    const struct {
        const char *key;
        const char *plain;
        const char *cipherHex;
    } cases[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        Rc4State state = Keyed(Bytes(c.key));
        std::vector<uint8_t> buf = Bytes(c.plain);
        EXPECT_EQ(Rc4Crypt(&state, buf.data(), static_cast<long>(buf.size())), 0);
        EXPECT_EQ(buf, FromHex(c.cipherHex));
    }
}

// Keystream (RFC 6229) at the given offsets, 16 bytes each.
struct StreamCase {
    const char *keyHex;
    size_t offset;
    const char *streamHex;
};

// Encrypting zeros leaves the raw keystream in the buffer, because XOR with zero changes nothing.
// The buffer is offset + 16 bytes long and only the last 16 are compared: for offset 4096, 4112
// bytes are crypted and bytes 4096..4111 are checked.
TEST(Rc4Test, Rfc6229KeystreamOffsets) {
    const StreamCase cases[] = {
        {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
        {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
        {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
        {"0102030405", 256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
        {"0102030405", 496, "42b7d0cdd918a8a33dd51781c81f4041"},
        {"0102030405", 512, "6459844432a7da923cfb3eb4980661f6"},
        {"0102030405", 1520, "3294f744d8f9790507e70f62e5bbceea"},
        {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
        {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
        {"0102030405060708090a0b0c0d0e0f10", 256, "d39d566bc6bce3010768151549f3873f"},
        {"0102030405060708090a0b0c0d0e0f10", 4096, "a36a4c301ae8ac13610ccbc12256cacc"},
    };
    for (const StreamCase &c : cases) {
        SCOPED_TRACE(std::string(c.keyHex) + " @" + std::to_string(c.offset));
        Rc4State state = Keyed(FromHex(c.keyHex));
        std::vector<uint8_t> buf(c.offset + 16, 0);
        // The return value is not checked here because only the keystream bytes matter.
        Rc4Crypt(&state, buf.data(), static_cast<long>(buf.size()));
        EXPECT_EQ(std::vector<uint8_t>(buf.begin() + static_cast<long>(c.offset), buf.end()),
                  FromHex(c.streamHex));
    }
}

// Output must not depend on how the input is split, so the state has to carry its stream position
// from one call to the next. The bytes n*7+3 wrap modulo 256.
TEST(Rc4Test, BlocksEqualOneCall) {
    std::vector<uint8_t> plain(1000);
    for (size_t n = 0; n < plain.size(); ++n) plain[n] = static_cast<uint8_t>(n * 7 + 3);
    const std::vector<uint8_t> key = Bytes("setup password");

    std::vector<uint8_t> whole = plain;
    Rc4State state = Keyed(key);
    Rc4Crypt(&state, whole.data(), static_cast<long>(whole.size()));
    // Without this check, a Rc4Crypt that did nothing would pass every later comparison.
    ASSERT_NE(whole, plain);

    // None of these sizes divides 1000, so each run ends with a short call; block 256 makes three
    // full calls and then one of 232 bytes.
    for (size_t block : {1u, 3u, 255u, 256u, 999u}) {
        SCOPED_TRACE(block);
        std::vector<uint8_t> pieces = plain;
        Rc4State split = Keyed(key);
        for (size_t pos = 0; pos < pieces.size(); pos += block) {
            // min keeps the last piece inside the buffer.
            size_t count = std::min(block, pieces.size() - pos);
            Rc4Crypt(&split, pieces.data() + pos, static_cast<long>(count));
        }
        EXPECT_EQ(pieces, whole);

        // A fresh state with the same key decrypts, in other block sizes.
        Rc4State reader = Keyed(key);
        // The reader steps by block + 1, so its boundaries differ from the writer's. The plaintext
        // comes back only if the stream position alone decides the keystream.
        for (size_t pos = 0; pos < pieces.size(); pos += block + 1) {
            size_t count = std::min(block + 1, pieces.size() - pos);
            Rc4Crypt(&reader, pieces.data() + pos, static_cast<long>(count));
        }
        EXPECT_EQ(pieces, plain);
    }
}

// Lengths 0, -1 and -1000 must each return 0 and leave both the buffer and the whole state struct
// unchanged, byte for byte.
TEST(Rc4Test, NonPositiveLengthChangesNothing) {
    Rc4State state = Keyed(Bytes("Key"));
    Rc4State before = state;
    uint8_t buf[4] = {1, 2, 3, 4};
    for (long length : {0L, -1L, -1000L}) {
        EXPECT_EQ(Rc4Crypt(&state, buf, length), 0);
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
        EXPECT_EQ(std::memcmp(&state, &before, sizeof state), 0);
    }
}

// The 256-byte key (n ^ 0x5a gives distinct bytes) and the same key with 0xff appended must give
// identical states, so the schedule reads no key byte past the 256th.
TEST(Rc4Test, KeyBytesBeyond256TakeNoPart) {
    std::vector<uint8_t> key(256);
    for (size_t n = 0; n < key.size(); ++n) key[n] = static_cast<uint8_t>(n ^ 0x5a);
    std::vector<uint8_t> longer = key;
    longer.push_back(0xff);
    Rc4State a = Keyed(key);
    Rc4State b = Keyed(longer);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

}  // namespace
}  // namespace bootnest::crapvfs
