// rc4.cpp -- the RC4 stream cipher (ARCFOUR): key schedule and keystream XOR.
#include "crapvfs/rc4.h"

#include <utility>

namespace bootnest::crapvfs {

int Rc4KeySchedule(const uint8_t *key, size_t keyLength, Rc4State *state) {
    state->i = 0;
    state->j = 0;
    for (int n = 0; n < 256; ++n) state->S[n] = static_cast<uint8_t>(n);
    // An empty key cannot be cycled through; it schedules as one zero byte
    // rather than dividing by zero.
    static const uint8_t kZeroKey[1] = {0};
    if (keyLength == 0 || key == nullptr) {
        key = kZeroKey;
        keyLength = 1;
    }
    uint8_t j = 0;
    size_t k = 0;
    for (int n = 0; n < 256; ++n) {
        j = static_cast<uint8_t>(j + state->S[n] + key[k]);
        std::swap(state->S[n], state->S[j]);
        if (++k == keyLength) k = 0;
    }
    return 0;
}

int Rc4Crypt(Rc4State *state, uint8_t *buf, long length) {
    uint8_t i = state->i;
    uint8_t j = state->j;
    uint8_t *S = state->S;
    for (long n = 0; n < length; ++n) {
        i = static_cast<uint8_t>(i + 1);
        j = static_cast<uint8_t>(j + S[i]);
        std::swap(S[i], S[j]);
        buf[n] ^= S[static_cast<uint8_t>(S[i] + S[j])];
    }
    state->i = i;
    state->j = j;
    return 0;
}

}  // namespace bootnest::crapvfs
