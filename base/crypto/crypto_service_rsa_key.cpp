// RSA keys of the crypto service: generated, imported, exported, and built
// from primes or a modulus. Each passes the same checks before it is handed
// out (RsaKey_admit).
#include <cctype>
#include <cstring>
#include <utility>

#include "base/crypto/crypto_library.h"
#include "base/crypto/crypto_random.h"
#include "base/crypto/crypto_service.h"
#include "base/crypto/rsa_key.h"

namespace qu {
namespace {

// p - 1 and q - 1 are even, so an even exponent has no inverse modulo them. An exponent of 1 would
// leave the message unchanged.
bool Exponent_isAcceptable(int64_t e) { return e >= 3 && (e & 1) == 1; }

// Hexadecimal digits only: no sign, no prefix, no blanks. The bound keeps
// a huge text from costing anything before the size check refuses it.
bool Hex_isPlain(const char* text) {
    if (!text || !*text) return false;
    size_t length = 0;
    for (; text[length]; ++length) {
        // Leading zeros count towards this bound. The primes of the largest key have
        // QU_CRYPTO_RSA_MAX_BYTES digits each, a quarter of what is let through here.
        if (length >= 4 * QU_CRYPTO_RSA_MAX_BYTES) return false;
        // isxdigit is undefined for negative values other than EOF, which a plain char above 127
        // can be; hence the cast.
        if (!std::isxdigit(static_cast<unsigned char>(text[length]))) return false;
    }
    return true;
}

// LibTomMath temporaries, cleared (and so zeroed) on every path.
struct Temporaries {
    mp_int pMinus1, qMinus1, g, lambda;
    bool made = false;
    // When mp_init_multi fails it has already cleared what it made, so the destructor must leave
    // the numbers alone unless made is true.
    Temporaries() { made = mp_init_multi(&pMinus1, &qMinus1, &g, &lambda, nullptr) == MP_OKAY; }
    ~Temporaries() {
        if (made) mp_clear_multi(&pMinus1, &qMinus1, &g, &lambda, nullptr);
    }
};

bool Number_isPrime(const mp_int* n) {
    mp_bool prime = MP_NO;
    // The number of rounds depends on the size of the number. The test is probabilistic, and an
    // error inside it counts as not prime.
    const int rounds = mp_prime_rabin_miller_trials(mp_count_bits(n));
    return mp_prime_is_prime(n, rounds, &prime) == MP_OKAY && prime == MP_YES;
}

// The private numbers of a key from its primes; the key's numbers are made.
uint32_t RsaKey_fromPrimes(rsa_key& k, int64_t exponent) {
    mp_int* p = RsaKey_number(k.p);
    mp_int* q = RsaKey_number(k.q);
    const size_t pBytes = mp_ubin_size(p);
    const size_t qBytes = mp_ubin_size(q);
    const size_t size = pBytes + qBytes;
    if (size < QU_CRYPTO_RSA_MIN_BYTES || size > QU_CRYPTO_RSA_MAX_BYTES) return QU_ERR_INVALID_ARGUMENT;
    // Both primes must have the same byte length. 128 + 128 passes; 129 + 127 fails, and an odd
    // sum fails as well, because the two lengths then differ.
    if (pBytes != size / 2 || qBytes != size / 2) return QU_ERR_INVALID_ARGUMENT;
    // Equal primes would make N a square, for which the exponent computed below does not work, and
    // q would have no inverse modulo p.
    if (mp_cmp(p, q) == MP_EQ || !Number_isPrime(p) || !Number_isPrime(q)) return QU_ERR_INVALID_ARGUMENT;
    Temporaries t;
    if (!t.made) return QU_ERR_OUT_OF_MEMORY;
    mp_int* e = RsaKey_number(k.e);
    mp_set_u64(e, static_cast<uint64_t>(exponent));
    if (mp_sub_d(p, 1, &t.pMinus1) != MP_OKAY || mp_sub_d(q, 1, &t.qMinus1) != MP_OKAY) return QU_ERR_INTERNAL;
    // The exponent must share no factor with p - 1 or q - 1, or no private exponent exists. For p
    // = 7 and e = 3 the divisor of 6 and 3 is 3, and the key is refused. Testing this first
    // reports a bad argument rather than the internal error of a failed mp_invmod.
    if (mp_gcd(&t.pMinus1, e, &t.g) != MP_OKAY) return QU_ERR_INTERNAL;
    if (mp_cmp_d(&t.g, 1) != MP_EQ) return QU_ERR_INVALID_ARGUMENT;
    if (mp_gcd(&t.qMinus1, e, &t.g) != MP_OKAY) return QU_ERR_INTERNAL;
    if (mp_cmp_d(&t.g, 1) != MP_EQ) return QU_ERR_INVALID_ARGUMENT;
    // The private exponent is the inverse of e modulo the least common multiple of p - 1 and q -
    // 1. In small numbers, p = 11, q = 17 and e = 3 give lambda 80 and d = 27, since 3 * 27 = 81.
    if (mp_lcm(&t.pMinus1, &t.qMinus1, &t.lambda) != MP_OKAY) return QU_ERR_INTERNAL;
    if (mp_invmod(e, &t.lambda, RsaKey_number(k.d)) != MP_OKAY) return QU_ERR_INTERNAL;
    if (mp_mul(p, q, RsaKey_number(k.N)) != MP_OKAY) return QU_ERR_INTERNAL;
    // The last three numbers speed up private operations by working modulo each prime. In the same
    // example dP = 27 mod 10 = 7, dQ = 27 mod 16 = 11 and qP = 2, since 17 * 2 = 34 leaves 1
    // modulo 11.
    if (mp_mod(RsaKey_number(k.d), &t.pMinus1, RsaKey_number(k.dP)) != MP_OKAY) return QU_ERR_INTERNAL;
    if (mp_mod(RsaKey_number(k.d), &t.qMinus1, RsaKey_number(k.dQ)) != MP_OKAY) return QU_ERR_INTERNAL;
    if (mp_invmod(q, p, RsaKey_number(k.qP)) != MP_OKAY) return QU_ERR_INTERNAL;
    // Set last, so a key is marked private only once all its numbers are there.
    k.type = PK_PRIVATE;
    return QU_ERR_NONE;
}

}  // namespace

RsaKey* CryptoService_rsaGenerateKey(EngineCore* engine, int32_t size, RandomGenerator* generator, int64_t e) {
    // The size is in bytes, not bits.
    if (size < QU_CRYPTO_RSA_MIN_BYTES || size > QU_CRYPTO_RSA_MAX_BYTES || !Exponent_isAcceptable(e))
        return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, static_cast<RsaKey*>(nullptr));
    const CryptoLibrary* library = CryptoLibrary_get(engine);
    if (!library) return nullptr;
    if (!library->rsaReady) return Error_fail(engine, QU_ERR_INTERNAL, static_cast<RsaKey*>(nullptr));
    if (!CryptoRandom_prepare(engine, generator)) return nullptr;
    RsaKey* key = RsaKey_allocate(engine);
    if (!key) return nullptr;
    int status = rsa_make_key(&generator->fortuna, library->fortuna, size, static_cast<long>(e), &key->key);
    if (status != CRYPT_OK) {
        RsaKey_release(engine, key, false);  // the library freed its numbers
        return CryptoLibrary_fail(engine, status, QU_ERR_INTERNAL, static_cast<RsaKey*>(nullptr));
    }
    return RsaKey_admit(engine, key);
}

// A key handed out by this service has its numbers made, so they are cleared along with it. Null
// is accepted and does nothing.
void CryptoService_rsaFreeKey(EngineCore* engine, RsaKey* key) { RsaKey_release(engine, key, true); }

int32_t CryptoService_rsaExportKey(EngineCore* engine, RsaKey* key, uint32_t type, void* out, uint32_t outSize) {
    if (!key || type > QU_CRYPTO_RSA_PRIVATE) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, -1);
    if (type == QU_CRYPTO_RSA_PRIVATE && !RsaKey_isPrivate(key)) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, -1);
    // Without a buffer, a one-byte scratch buffer can only report the size.
    uint8_t scratch[1];
    const bool sizeOnly = !out || outSize == 0;
    // The library fails with CRYPT_BUFFER_OVERFLOW when the room is too small and puts the needed
    // size in length. That status is therefore let through below, and a result larger than outSize
    // means that the key was not exported.
    unsigned long length = sizeOnly ? sizeof scratch : outSize;
    int status = rsa_export(sizeOnly ? scratch : static_cast<uint8_t*>(out), &length,
                            type == QU_CRYPTO_RSA_PRIVATE ? PK_PRIVATE : PK_PUBLIC, &key->key);
    if (status != CRYPT_OK && status != CRYPT_BUFFER_OVERFLOW)
        return CryptoLibrary_fail(engine, status, QU_ERR_INTERNAL, -1);
    if (length > INT32_MAX) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED, -1);
    return static_cast<int32_t>(length);
}

RsaKey* CryptoService_rsaImportKey(EngineCore* engine, const void* der, uint32_t length) {
    if (!der || length == 0) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, static_cast<RsaKey*>(nullptr));
    const CryptoLibrary* library = CryptoLibrary_get(engine);
    if (!library) return nullptr;
    if (!library->rsaReady) return Error_fail(engine, QU_ERR_INTERNAL, static_cast<RsaKey*>(nullptr));
    RsaKey* key = RsaKey_allocate(engine);
    if (!key) return nullptr;
    // The DER data decides whether the key is public or private; callers find out through
    // RsaKey_isPrivate.
    int status = rsa_import(static_cast<const uint8_t*>(der), length, &key->key);
    if (status != CRYPT_OK) {
        RsaKey_release(engine, key, false);  // the library cleared what it made
        return CryptoLibrary_fail(engine, status, QU_ERR_INVALID_ARGUMENT, static_cast<RsaKey*>(nullptr));
    }
    return RsaKey_admit(engine, key);
}

RsaKey* CryptoService_rsaKeyFromPrimes(EngineCore* engine, const char* p, const char* q, int64_t e) {
    if (!Hex_isPlain(p) || !Hex_isPlain(q) || !Exponent_isAcceptable(e))
        return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, static_cast<RsaKey*>(nullptr));
    const CryptoLibrary* library = CryptoLibrary_get(engine);
    if (!library) return nullptr;
    if (!library->rsaReady) return Error_fail(engine, QU_ERR_INTERNAL, static_cast<RsaKey*>(nullptr));
    RsaKey* key = RsaKey_allocate(engine);
    if (!key) return nullptr;
    if (!RsaKey_initNumbers(engine, key)) {
        // The failed initialisation left no numbers to clear and has already reported its error.
        RsaKey_release(engine, key, false);
        return nullptr;
    }
    // Stays in place if either text cannot be read into a number; otherwise RsaKey_fromPrimes
    // replaces it.
    uint32_t code = QU_ERR_INTERNAL;
    if (mp_read_radix(RsaKey_number(key->key.p), p, 16) == MP_OKAY &&
        mp_read_radix(RsaKey_number(key->key.q), q, 16) == MP_OKAY)
        code = RsaKey_fromPrimes(key->key, e);
    if (code != QU_ERR_NONE) {
        RsaKey_release(engine, key, true);
        return Error_fail(engine, code, static_cast<RsaKey*>(nullptr));
    }
    return RsaKey_admit(engine, key);
}

RsaKey* CryptoService_rsaKeyFromModulus(EngineCore* engine, const void* modulus, uint64_t elementSize,
                                        uint64_t elementCount, uint32_t order, uint32_t e) {
    uint64_t total = 0;
    // The overflow test has to come first: 256 times 2^56 + 1 wraps to 256 and would pass the size
    // checks. A total above zero also means that elementSize is not zero, without which the loop
    // over the elements would not end.
    if (__builtin_mul_overflow(elementSize, elementCount, &total) || total < QU_CRYPTO_RSA_MIN_BYTES ||
        total > QU_CRYPTO_RSA_MAX_BYTES || !modulus || !Exponent_isAcceptable(e) ||
        (order != QU_CRYPTO_ORDER_MOST_SIGNIFICANT_FIRST && order != QU_CRYPTO_ORDER_ELEMENTS_REVERSED))
        return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, static_cast<RsaKey*>(nullptr));
    const CryptoLibrary* library = CryptoLibrary_get(engine);
    if (!library) return nullptr;
    if (!library->rsaReady) return Error_fail(engine, QU_ERR_INTERNAL, static_cast<RsaKey*>(nullptr));
    // The other byte order is turned in a copy: the caller's bytes stay.
    uint8_t bytes[QU_CRYPTO_RSA_MAX_BYTES];
    std::memcpy(bytes, modulus, total);
    if (order == QU_CRYPTO_ORDER_ELEMENTS_REVERSED) {
        // Bytes are turned within each element while the elements keep their places: with 4-byte
        // elements, 0 1 2 3 4 5 6 7 becomes 3 2 1 0 7 6 5 4. A single element of full length is
        // thus reversed as a whole.
        for (uint64_t at = 0; at < total; at += elementSize)
            for (uint64_t i = 0, j = elementSize - 1; i < j; ++i, --j) std::swap(bytes[at + i], bytes[at + j]);
    }
    RsaKey* key = RsaKey_allocate(engine);
    if (!key) return nullptr;
    if (!RsaKey_initNumbers(engine, key)) {
        RsaKey_release(engine, key, false);
        return nullptr;
    }
    mp_set_u64(RsaKey_number(key->key.e), e);
    key->key.type = PK_PUBLIC;
    // Leading zero bytes add nothing to the number, so RsaKey_admit may still refuse a modulus
    // whose byte count passed above.
    if (mp_from_ubin(RsaKey_number(key->key.N), bytes, total) != MP_OKAY) {
        RsaKey_release(engine, key, true);
        return Error_fail(engine, QU_ERR_OUT_OF_MEMORY, static_cast<RsaKey*>(nullptr));
    }
    return RsaKey_admit(engine, key);
}

}  // namespace qu
