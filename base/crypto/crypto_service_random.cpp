// The crypto service's Fortuna generators and the system random source.
#include "base/crypto/crypto_library.h"
#include "base/crypto/crypto_random.h"
#include "base/crypto/crypto_service.h"
#include "platform/secure_random.h"

namespace qu {

uint32_t CryptoService_systemRandom(void* bytes, uint32_t count) {
    if (!bytes) return 0;
    // The result is the number of bytes written, so a caller has to compare it with the count it
    // asked for, as randomAddEntropy does.
    return static_cast<uint32_t>(platform::SecureRandom_fill(bytes, count));
}

RandomGenerator* CryptoService_randomCreate(EngineCore* engine, int32_t kind) {
    if (kind != QU_CRYPTO_RANDOM_FORTUNA) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, nullptr);
    if (!CryptoLibrary_get(engine)) return nullptr;
    auto* generator =
        static_cast<RandomGenerator*>(CoreServices_allocateZeroed(engine, sizeof(RandomGenerator), 1));
    if (!generator) return Error_failUnlessHeld(engine, QU_ERR_OUT_OF_MEMORY, nullptr);
    // The kind is stored because randomAddEntropy and randomReady refuse a generator that carries
    // another one. The zeroed allocation leaves entropyAdded at 0, so a new generator is not ready
    // until entropy has been added.
    generator->kind = static_cast<uint32_t>(kind);
    int status = fortuna_start(&generator->fortuna);
    if (status != CRYPT_OK) {
        CryptoLibrary_wipe(generator, sizeof *generator);
        CoreServices_free(engine, generator);
        return CryptoLibrary_fail(engine, status, QU_ERR_INTERNAL, static_cast<RandomGenerator*>(nullptr));
    }
    return generator;
}

void CryptoService_randomDestroy(EngineCore* engine, RandomGenerator* generator) {
    if (!generator) return;
    // This has to run before the wipe, since it works on the state that the wipe erases.
    fortuna_done(&generator->fortuna);
    // The pools and the key would let anyone replay what it generated.
    CryptoLibrary_wipe(generator, sizeof *generator);
    CoreServices_free(engine, generator);
}

bool CryptoService_randomAddEntropy(EngineCore* engine, RandomGenerator* generator, const void* bytes,
                                    uint32_t length) {
    if (!generator || generator->kind != QU_CRYPTO_RANDOM_FORTUNA) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    // The upper bound is also the size of the stack buffer below, so a system fill of length bytes
    // fits.
    if (length == 0 || length > QU_CRYPTO_ENTROPY_PER_CALL) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    uint8_t system[QU_CRYPTO_ENTROPY_PER_CALL];
    // Null bytes ask for length bytes of entropy from the system source. A short fill adds nothing
    // and fails.
    if (!bytes) {
        if (CryptoService_systemRandom(system, length) != length) {
            CryptoLibrary_wipe(system, sizeof system);
            return Error_fail(engine, QU_ERR_INTERNAL);
        }
        bytes = system;
    }
    int status = fortuna_add_entropy(static_cast<const uint8_t*>(bytes), length, &generator->fortuna);
    CryptoLibrary_wipe(system, sizeof system);
    if (status != CRYPT_OK) return CryptoLibrary_fail(engine, status, QU_ERR_INTERNAL, false);
    uint32_t total = generator->entropyAdded + length;
    // The count sticks at its maximum instead of wrapping. With 0xFFFFFFF0 already added, 32 more
    // give 16, which is below 32, so UINT32_MAX is stored; the wrapped 16 could make a ready
    // generator look unready again.
    generator->entropyAdded = total < length ? UINT32_MAX : total;
    return true;
}

bool CryptoService_randomReady(EngineCore* engine, RandomGenerator* generator) {
    if (!generator || generator->kind != QU_CRYPTO_RANDOM_FORTUNA) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    // Fortuna calls itself ready from its very start; before enough
    // entropy every such generator would give the same public bytes.
    if (generator->entropyAdded < QU_CRYPTO_ENTROPY_NEEDED) return false;
    int status = fortuna_ready(&generator->fortuna);
    if (status != CRYPT_OK) return CryptoLibrary_fail(engine, status, QU_ERR_INTERNAL, false);
    return true;
}

bool CryptoService_randomRead(EngineCore* engine, RandomGenerator* generator, void* out, uint32_t length) {
    // This comes before the length test, so even a read of zero bytes fails when the generator
    // cannot be used.
    if (!CryptoRandom_prepare(engine, generator)) return false;
    if (length == 0) return true;
    if (!out) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    // A short read counts as failure, and the caller must not use what out then holds.
    if (fortuna_read(static_cast<uint8_t*>(out), length, &generator->fortuna) != length)
        return Error_fail(engine, QU_ERR_INTERNAL);
    return true;
}

}  // namespace qu
