// LibTomCrypt set up once per process: LibTomMath as its arithmetic, the
// descriptors the service uses registered, and the service's records over
// the library's states. LibTomCrypt aborts the process on the arguments it
// checks, so the service checks them first and never passes them.
#pragma once

#include <tomcrypt.h>
#include <tommath.h>

#include <quillora/quillora.h>

#include <cstdint>

#include "core/engine/core_services.h"

struct RandomGenerator {
    uint32_t kind;
    // Entropy bytes added since the generator was made, saturating.
    uint32_t entropyAdded;
    prng_state fortuna;
};

struct RsaKey {
    rsa_key key;  // type, e, d, N, p, q, qP, dP, dQ as LibTomMath numbers
};

struct AesKey {
    symmetric_key schedule;
};

namespace qu {

struct CryptoLibrary {
    int sha1;  // descriptor indexes
    int sha256;
    int aes;
    int fortuna;
    bool rsaReady;  // the arithmetic is LibTomMath's
};

// The registered library; NULL (QU_ERR_INTERNAL recorded) when a descriptor
// could not be registered.
const CryptoLibrary* CryptoLibrary_get(EngineCore* engine);
// The descriptor index of hash id 1 or 2, or -1 for any other id.
int CryptoLibrary_hashIndex(const CryptoLibrary* library, int64_t hashId);
// The digest size of hash id 1 or 2, or 0.
uint32_t CryptoLibrary_digestSize(int64_t hashId);
// Records the code a library status stands for (out of memory, else
// `otherwise`) and answers `failure`.
template <class Result>
Result CryptoLibrary_fail(EngineCore* engine, int status, uint32_t otherwise, Result failure) {
    return Error_fail(engine, status == CRYPT_MEM ? QU_ERR_OUT_OF_MEMORY : otherwise, failure);
}
// Zeroes memory in a way the compiler keeps.
void CryptoLibrary_wipe(void* memory, size_t size);

}  // namespace qu
