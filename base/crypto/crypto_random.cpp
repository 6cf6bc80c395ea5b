#include "base/crypto/crypto_random.h"

#include "base/crypto/crypto_library.h"

namespace qu {

bool CryptoRandom_prepare(EngineCore* engine, RandomGenerator* generator) {
    if (!generator || generator->kind != QU_CRYPTO_RANDOM_FORTUNA) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    if (generator->entropyAdded < QU_CRYPTO_ENTROPY_NEEDED) return Error_fail(engine, QU_ERR_INVALID_STATE);
    if (!generator->fortuna.ready) {
        int status = fortuna_ready(&generator->fortuna);
        if (status != CRYPT_OK) return CryptoLibrary_fail(engine, status, QU_ERR_INTERNAL, false);
    }
    return true;
}

}  // namespace qu
