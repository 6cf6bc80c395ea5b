/*
 * Manages an RSA key from allocation to release and decides which keys may be used. A key is
 * allocated zeroed, gets its numbers from RsaKey_initNumbers or from the library, and then goes
 * through RsaKey_admit, which returns it or destroys it. Whoever releases a key must know whether
 * its numbers exist.
 */
#include "base/crypto/rsa_key.h"

namespace qu {

RsaKey* RsaKey_allocate(EngineCore* engine) {
    auto* key = static_cast<RsaKey*>(CoreServices_allocateZeroed(engine, sizeof(RsaKey), 1));
    if (!key) return Error_failUnlessHeld(engine, QU_ERR_OUT_OF_MEMORY, static_cast<RsaKey*>(nullptr));
    return key;
}

bool RsaKey_initNumbers(EngineCore* engine, RsaKey* key) {
    rsa_key& k = key->key;
    int status = ltc_init_multi(&k.e, &k.d, &k.N, &k.dQ, &k.dP, &k.qP, &k.p, &k.q, nullptr);
    if (status != CRYPT_OK) return CryptoLibrary_fail(engine, status, QU_ERR_INTERNAL, false);
    return true;
}

void RsaKey_release(EngineCore* engine, RsaKey* key, bool numbersMade) {
    if (!key) return;
    // LibTomMath zeroes the digits of every number it clears.
    if (numbersMade) rsa_free(&key->key);
    CryptoLibrary_wipe(key, sizeof *key);
    CoreServices_free(engine, key);
}

bool RsaKey_isAcceptable(const RsaKey* key) {
    const rsa_key& k = key->key;
    if (k.type != PK_PUBLIC && k.type != PK_PRIVATE) return false;
    if (!k.N || !k.e) return false;
    const mp_int* n = RsaKey_number(k.N);
    const mp_int* e = RsaKey_number(k.e);
    const int bits = mp_count_bits(n);
    if (bits < kRsaMinimumBits || bits > kRsaMaximumBits) return false;
    if (mp_isneg(n) || mp_isneg(e) || !mp_isodd(e) || mp_cmp_d(e, 3) == MP_LT) return false;
    // An exponent has to be smaller than its modulus.
    if (mp_cmp(e, n) != MP_LT) return false;
    if (k.type == PK_PRIVATE && (!k.d || mp_iszero(RsaKey_number(k.d)))) return false;
    return true;
}

RsaKey* RsaKey_admit(EngineCore* engine, RsaKey* key) {
    if (RsaKey_isAcceptable(key)) return key;
    // The key is gone after a refusal, so callers must use only the returned pointer.
    RsaKey_release(engine, key, true);
    return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, static_cast<RsaKey*>(nullptr));
}

uint32_t RsaKey_modulusBytes(const RsaKey* key) {
    return static_cast<uint32_t>(mp_ubin_size(RsaKey_number(key->key.N)));
}

bool RsaKey_isPrivate(const RsaKey* key) { return key->key.type == PK_PRIVATE; }

}  // namespace qu
