/* Quillora engine: the crypto service (CryptoService, type 10), found through
 * the type registry by its id. Digests (a CRC-based checksum digest, SHA-1,
 * SHA-256), a Fortuna random generator, RSA keys with PKCS #1 v1.5, OAEP and
 * PSS, and AES blocks. Every function takes the engine first and records an
 * error code on it when it fails.
 *
 * Size queries: the hash, export, sign, encrypt, decrypt and AES functions
 * write only when the output is large enough, and otherwise answer the size
 * they need, so one call without a buffer tells the size.
 *
 * Two parts serve an existing interface, not new protocols: AES is ECB only
 * with zero padding of the last block (identical blocks give identical
 * ciphertext, the true length travels apart), and RSA encryption of more
 * than one block has no integrity across blocks (blocks may be dropped,
 * reordered or replayed unnoticed). */
#ifndef QUILLORA_CRYPTO_H
#define QUILLORA_CRYPTO_H

#include "quillora_types.h"
#include "quillora_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Digests ------------------------------------------------------------------ */
#define QU_CRYPTO_HASH_CHECKSUM 0 /* 64 running CRC-32 words, 256 bytes */
#define QU_CRYPTO_HASH_SHA1 1
#define QU_CRYPTO_HASH_SHA256 2
#define QU_CRYPTO_CHECKSUM_SIZE 256
#define QU_CRYPTO_SHA1_SIZE 20
#define QU_CRYPTO_SHA256_SIZE 32

/* The block a caller provides for the incremental SHA-1 and SHA-256. */
#define QU_CRYPTO_HASH_STATE_SIZE 416u
typedef struct CryptoHashState {
    uint64_t words[QU_CRYPTO_HASH_STATE_SIZE / 8];
} CryptoHashState;
QU_STATIC_ASSERT(sizeof(CryptoHashState) == QU_CRYPTO_HASH_STATE_SIZE, "the hash state block");

/* ---- Random generator --------------------------------------------------------- */
#define QU_CRYPTO_RANDOM_FORTUNA 0
/* Entropy one call may add. A generator is ready only once this much entropy
 * was added since it was made; before that it reads nothing, generates no
 * key and pads nothing that needs randomness (QU_ERR_INVALID_STATE). */
#define QU_CRYPTO_ENTROPY_PER_CALL 32u
#define QU_CRYPTO_ENTROPY_NEEDED 32u

/* ---- RSA ------------------------------------------------------------------------ */
/* Every key has a modulus of 1024 to 4096 bits and an odd e, 3 <= e < N. */
#define QU_CRYPTO_RSA_MIN_BYTES 128
#define QU_CRYPTO_RSA_MAX_BYTES 512
#define QU_CRYPTO_RSA_PUBLIC 0u
#define QU_CRYPTO_RSA_PRIVATE 1u

/* Paddings: encryption 1 or 2, signatures 1 or 3. 0 is only the legacy raw
 * check of rsaVerify (2048-bit keys, 256-byte blocks); it makes no
 * signatures. */
#define QU_CRYPTO_PAD_RAW 0u
#define QU_CRYPTO_PAD_PKCS1_V15 1u
#define QU_CRYPTO_PAD_OAEP 2u
#define QU_CRYPTO_PAD_PSS 3u
#define QU_CRYPTO_PSS_SALT_LENGTH 8

/* Byte orders of rsaKeyFromModulus. */
#define QU_CRYPTO_ORDER_MOST_SIGNIFICANT_FIRST 1u
#define QU_CRYPTO_ORDER_ELEMENTS_REVERSED 2u /* elements most significant first, each least significant byte first */

/* ---- AES -------------------------------------------------------------------------- */
#define QU_CRYPTO_AES_BLOCK_SIZE 16

typedef struct RandomGenerator RandomGenerator;
typedef struct RsaKey RsaKey;
typedef struct AesKey AesKey;

/* The public table, in slot order.
 * - rsaVerify answers 1 only for a valid signature, 0 for every invalid one,
 *   -1 for bad arguments or keys: a signature is valid only when it is 1.
 * - rsaDecrypt answers -1 with QU_ERR_INVALID_ARGUMENT for every block that
 *   does not decode, whatever check failed; on failure nothing of the
 *   plaintext stays in the output.
 * - hashFinal with too small a buffer leaves the state as it was. */
typedef struct CryptoServiceFunctions {
    int32_t (*hash)(EngineCore*, int32_t hashId, const void* bytes, int32_t length, void* out, int32_t outSize);
    int32_t (*hashInit)(EngineCore*, int32_t hashId, void* state);
    int32_t (*hashUpdate)(EngineCore*, int32_t hashId, void* state, const void* bytes, uint32_t length);
    int32_t (*hashFinal)(EngineCore*, int32_t hashId, void* state, void* out, int32_t outSize);
    RandomGenerator* (*randomCreate)(EngineCore*, int32_t kind);
    void (*randomDestroy)(EngineCore*, RandomGenerator*);
    bool (*randomAddEntropy)(EngineCore*, RandomGenerator*, const void* bytesOrNull, uint32_t length);
    bool (*randomReady)(EngineCore*, RandomGenerator*);
    bool (*randomRead)(EngineCore*, RandomGenerator*, void* out, uint32_t length);
    RsaKey* (*rsaGenerateKey)(EngineCore*, int32_t sizeInBytes, RandomGenerator*, int64_t e);
    void (*rsaFreeKey)(EngineCore*, RsaKey*);
    int32_t (*rsaExportKey)(EngineCore*, RsaKey*, uint32_t type, void* out, uint32_t outSize);
    RsaKey* (*rsaImportKey)(EngineCore*, const void* der, uint32_t length);
    RsaKey* (*rsaKeyFromPrimes)(EngineCore*, const char* pHex, const char* qHex, int64_t e);
    RsaKey* (*rsaKeyFromModulus)(EngineCore*, const void* modulus, uint64_t elementSize, uint64_t elementCount,
                                 uint32_t order, uint32_t e);
    int32_t (*rsaSign)(EngineCore*, RsaKey*, const void* digest, uint32_t digestLength, uint32_t padding,
                       RandomGenerator*, uint32_t hashId, void* out, uint32_t outSize);
    int32_t (*rsaVerify)(EngineCore*, RsaKey*, const void* signature, uint32_t length, const void* digest,
                         int32_t digestLength, int32_t padding, uint32_t hashId);
    int32_t (*rsaEncrypt)(EngineCore*, RsaKey*, uint32_t padding, RandomGenerator*, int32_t hashId,
                          const void* label, uint32_t labelLength, const void* bytes, int32_t length, void* out,
                          int32_t outSize);
    int32_t (*rsaDecrypt)(EngineCore*, RsaKey*, uint32_t padding, uint32_t hashId, const void* label,
                          uint32_t labelLength, const void* bytes, int32_t length, void* out, int32_t outSize);
    AesKey* (*aesCreateKey)(EngineCore*, const void* key, uint32_t length);
    void (*freeKey)(EngineCore*, AesKey*);
    int32_t (*aesEncryptEcb)(EngineCore*, AesKey*, const void* bytes, int32_t length, void* out, int32_t outSize);
    int32_t (*aesDecryptEcb)(EngineCore*, AesKey*, const void* bytes, int32_t length, void* out, int32_t outSize);
} CryptoServiceFunctions;
QU_STATIC_ASSERT(sizeof(CryptoServiceFunctions) == 23 * sizeof(void*), "23 slots");
QU_STATIC_ASSERT(offsetof(CryptoServiceFunctions, randomCreate) == 4 * sizeof(void*), "slot order");
QU_STATIC_ASSERT(offsetof(CryptoServiceFunctions, rsaGenerateKey) == 9 * sizeof(void*), "slot order");
QU_STATIC_ASSERT(offsetof(CryptoServiceFunctions, rsaSign) == 15 * sizeof(void*), "slot order");
QU_STATIC_ASSERT(offsetof(CryptoServiceFunctions, aesCreateKey) == 19 * sizeof(void*), "slot order");
QU_STATIC_ASSERT(offsetof(CryptoServiceFunctions, aesDecryptEcb) == 22 * sizeof(void*), "slot order");

#ifdef __cplusplus
}
#endif

#endif /* QUILLORA_CRYPTO_H */
