// AES keys and ECB blocks of the crypto service (no chaining; a last
// partial block is zero-padded).
#include <cstring>

#include "base/crypto/crypto_library.h"
#include "base/crypto/crypto_service.h"

namespace qu {

AesKey* CryptoService_aesCreateKey(EngineCore* engine, const void* key, uint32_t length) {
    if (!key || (length != 16 && length != 24 && length != 32))
        return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, static_cast<AesKey*>(nullptr));
    if (!CryptoLibrary_get(engine)) return nullptr;
    auto* aes = static_cast<AesKey*>(CoreServices_allocateZeroed(engine, sizeof(AesKey), 1));
    if (!aes) return Error_failUnlessHeld(engine, QU_ERR_OUT_OF_MEMORY, static_cast<AesKey*>(nullptr));
    // 0 rounds: the standard 10, 12 or 14 of the key length.
    int status = rijndael_setup(static_cast<const uint8_t*>(key), static_cast<int>(length), 0, &aes->schedule);
    if (status != CRYPT_OK) {
        CryptoLibrary_wipe(aes, sizeof *aes);
        CoreServices_free(engine, aes);
        return CryptoLibrary_fail(engine, status, QU_ERR_INTERNAL, static_cast<AesKey*>(nullptr));
    }
    return aes;
}

void CryptoService_freeKey(EngineCore* engine, AesKey* key) {
    if (!key) return;
    CryptoLibrary_wipe(key, sizeof *key);
    CoreServices_free(engine, key);
}

int32_t CryptoService_aesEncryptEcb(EngineCore* engine, AesKey* key, const void* bytes, int32_t length, void* out,
                                    int32_t outSize) {
    if (!key || length < 0 || (!bytes && length > 0)) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, -1);
    const uint64_t padded = (static_cast<uint64_t>(length) + 15) / 16 * 16;
    if (padded > INT32_MAX) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED, -1);
    if (!out || outSize < static_cast<int64_t>(padded)) return static_cast<int32_t>(padded);
    const auto* input = static_cast<const uint8_t*>(bytes);
    auto* output = static_cast<uint8_t*>(out);
    const uint64_t full = static_cast<uint64_t>(length) / 16 * 16;
    for (uint64_t at = 0; at < full; at += 16) {
        int status = rijndael_ecb_encrypt(input + at, output + at, &key->schedule);
        if (status != CRYPT_OK) return CryptoLibrary_fail(engine, status, QU_ERR_INTERNAL, -1);
    }
    if (full < padded) {
        uint8_t last[16] = {};
        std::memcpy(last, input + full, static_cast<uint64_t>(length) - full);
        int status = rijndael_ecb_encrypt(last, output + full, &key->schedule);
        CryptoLibrary_wipe(last, sizeof last);
        if (status != CRYPT_OK) return CryptoLibrary_fail(engine, status, QU_ERR_INTERNAL, -1);
    }
    return static_cast<int32_t>(padded);
}

int32_t CryptoService_aesDecryptEcb(EngineCore* engine, AesKey* key, const void* bytes, int32_t length, void* out,
                                    int32_t outSize) {
    if (!key || length < 0 || length % 16 != 0 || (!bytes && length > 0))
        return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, -1);
    if (!out || outSize < length || length == 0) return length;
    const auto* input = static_cast<const uint8_t*>(bytes);
    auto* output = static_cast<uint8_t*>(out);
    for (int32_t at = 0; at < length; at += 16) {
        int status = rijndael_ecb_decrypt(input + at, output + at, &key->schedule);
        if (status != CRYPT_OK) return CryptoLibrary_fail(engine, status, QU_ERR_INTERNAL, -1);
    }
    return length;
}

}  // namespace qu
