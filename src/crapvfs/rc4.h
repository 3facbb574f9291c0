// rc4.h -- the RC4 stream cipher (ARCFOUR) keyed directly with password bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bootnest::crapvfs {

struct Rc4State {
    uint8_t i;
    uint8_t j;
    uint8_t S[256];
};

// RC4's key schedule over keyLength (at least 1) bytes of key; bytes beyond
// the 256th take no part. Returns 0.
int Rc4KeySchedule(const uint8_t *key, size_t keyLength, Rc4State *state);

// XORs length bytes of buf with the next bytes of the keystream; a length of 0
// or below changes nothing. Consecutive calls equal one call on the
// concatenation. Returns 0.
int Rc4Crypt(Rc4State *state, uint8_t *buf, long length);

}  // namespace bootnest::crapvfs
