#include "base/crypto/crypto_library.h"

#include <cstring>

namespace qu {
namespace {

CryptoLibrary CryptoLibrary_register() {
    CryptoLibrary library{};
    // Another user of the library in the process may have chosen its
    // arithmetic already; RSA here works on LibTomMath numbers only.
    if (ltc_mp.name == nullptr) ltc_mp = ltm_desc;
    library.rsaReady = ltc_mp.name != nullptr && std::strcmp(ltc_mp.name, ltm_desc.name) == 0;
    library.sha1 = register_hash(&sha1_desc);
    library.sha256 = register_hash(&sha256_desc);
    library.aes = register_cipher(&aes_desc);
    library.fortuna = register_prng(&fortuna_desc);
    return library;
}

}  // namespace

const CryptoLibrary* CryptoLibrary_get(EngineCore* engine) {
    // The Debian build has no locks of its own: register once, under the
    // once-flag of a function-local static.
    static const CryptoLibrary library = CryptoLibrary_register();
    if (library.sha1 < 0 || library.sha256 < 0 || library.aes < 0 || library.fortuna < 0)
        return Error_fail(engine, QU_ERR_INTERNAL, static_cast<const CryptoLibrary*>(nullptr));
    return &library;
}

int CryptoLibrary_hashIndex(const CryptoLibrary* library, int64_t hashId) {
    if (hashId == QU_CRYPTO_HASH_SHA1) return library->sha1;
    if (hashId == QU_CRYPTO_HASH_SHA256) return library->sha256;
    return -1;
}

uint32_t CryptoLibrary_digestSize(int64_t hashId) {
    if (hashId == QU_CRYPTO_HASH_SHA1) return QU_CRYPTO_SHA1_SIZE;
    if (hashId == QU_CRYPTO_HASH_SHA256) return QU_CRYPTO_SHA256_SIZE;
    return 0;
}

void CryptoLibrary_wipe(void* memory, size_t size) {
    if (memory && size) zeromem(memory, size);
}

}  // namespace qu
