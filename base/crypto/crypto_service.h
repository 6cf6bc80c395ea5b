// The crypto service (CryptoService, type 10): digests, a Fortuna generator,
// RSA and AES behind one table, over LibTomCrypt and LibTomMath. The
// service has no state; a generator, hash state or key is used by one thread
// at a time. The records are the service's own allocations from the engine;
// the libraries' internal memory is their own (malloc).
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

#include "core/type/class_kit.h"

namespace qu {

constexpr uint32_t kCryptoServiceTypeId = QU_TYPE_CRYPTO_SERVICE;
constexpr uint32_t kCryptoServiceVersion = ClassKit_version(2, 0);

// ---- Digests ------------------------------------------------------------
int32_t CryptoService_hash(EngineCore* engine, int32_t hashId, const void* bytes, int32_t length, void* out,
                           int32_t outSize);
int32_t CryptoService_hashInit(EngineCore* engine, int32_t hashId, void* state);
int32_t CryptoService_hashUpdate(EngineCore* engine, int32_t hashId, void* state, const void* bytes,
                                 uint32_t length);
int32_t CryptoService_hashFinal(EngineCore* engine, int32_t hashId, void* state, void* out, int32_t outSize);
// The 256-byte checksum digest (hash id 0) of `length` bytes into `out`.
void CryptoService_checksumDigest(const uint8_t* bytes, uint32_t length, uint8_t out[QU_CRYPTO_CHECKSUM_SIZE]);

// ---- Random generator -----------------------------------------------------
RandomGenerator* CryptoService_randomCreate(EngineCore* engine, int32_t kind);
void CryptoService_randomDestroy(EngineCore* engine, RandomGenerator* generator);
bool CryptoService_randomAddEntropy(EngineCore* engine, RandomGenerator* generator, const void* bytes,
                                    uint32_t length);
bool CryptoService_randomReady(EngineCore* engine, RandomGenerator* generator);
bool CryptoService_randomRead(EngineCore* engine, RandomGenerator* generator, void* out, uint32_t length);
// Bytes from the system's secure random source: the count filled.
uint32_t CryptoService_systemRandom(void* bytes, uint32_t count);

// ---- RSA keys ---------------------------------------------------------------
RsaKey* CryptoService_rsaGenerateKey(EngineCore* engine, int32_t size, RandomGenerator* generator, int64_t e);
void CryptoService_rsaFreeKey(EngineCore* engine, RsaKey* key);
int32_t CryptoService_rsaExportKey(EngineCore* engine, RsaKey* key, uint32_t type, void* out, uint32_t outSize);
RsaKey* CryptoService_rsaImportKey(EngineCore* engine, const void* der, uint32_t length);
RsaKey* CryptoService_rsaKeyFromPrimes(EngineCore* engine, const char* p, const char* q, int64_t e);
RsaKey* CryptoService_rsaKeyFromModulus(EngineCore* engine, const void* modulus, uint64_t elementSize,
                                        uint64_t elementCount, uint32_t order, uint32_t e);

// ---- RSA operations -----------------------------------------------------------
int32_t CryptoService_rsaSign(EngineCore* engine, RsaKey* key, const void* digest, uint32_t digestLength,
                              uint32_t padding, RandomGenerator* generator, uint32_t hashId, void* out,
                              uint32_t outSize);
int32_t CryptoService_rsaVerify(EngineCore* engine, RsaKey* key, const void* signature, uint32_t length,
                                const void* digest, int32_t digestLength, int32_t padding, uint32_t hashId);
int32_t CryptoService_rsaEncrypt(EngineCore* engine, RsaKey* key, uint32_t padding, RandomGenerator* generator,
                                 int32_t hashId, const void* label, uint32_t labelLength, const void* bytes,
                                 int32_t length, void* out, int32_t outSize);
int32_t CryptoService_rsaDecrypt(EngineCore* engine, RsaKey* key, uint32_t padding, uint32_t hashId,
                                 const void* label, uint32_t labelLength, const void* bytes, int32_t length,
                                 void* out, int32_t outSize);

// ---- AES ------------------------------------------------------------------------
AesKey* CryptoService_aesCreateKey(EngineCore* engine, const void* key, uint32_t length);
void CryptoService_freeKey(EngineCore* engine, AesKey* key);
int32_t CryptoService_aesEncryptEcb(EngineCore* engine, AesKey* key, const void* bytes, int32_t length, void* out,
                                    int32_t outSize);
int32_t CryptoService_aesDecryptEcb(EngineCore* engine, AesKey* key, const void* bytes, int32_t length, void* out,
                                    int32_t outSize);

// ---- Element sort ------------------------------------------------------------------
// The in-place quicksort of elements 0..highIndex of `elementSize` bytes;
// false (QU_ERR_INVALID_ARGUMENT) for elements over 64 bytes.
using CryptoCompare = int (*)(const void*, const void*);
bool CryptoService_sortElements(EngineCore* engine, void* base, int64_t highIndex, uint64_t elementSize,
                                CryptoCompare compare);

extern const CryptoServiceFunctions CryptoService_functions;
extern const TypeRecord CryptoService_typeRecord;

}  // namespace qu
