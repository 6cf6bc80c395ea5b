// Digests of the crypto service: the checksum digest of its own, SHA-1 and
// SHA-256 through the library, one-shot or on a caller's state block.
#include <array>
#include <cstring>

#include "base/crypto/crypto_library.h"
#include "base/crypto/crypto_service.h"

namespace qu {

static_assert(sizeof(hash_state) <= QU_CRYPTO_HASH_STATE_SIZE, "the library's hash state fits the caller's block");
static_assert(alignof(hash_state) <= alignof(CryptoHashState), "the caller's block is aligned for the state");

namespace {

// CRC-32 of zip and PNG: reflected polynomial 0xEDB88320.
constexpr std::array<uint32_t, 256> kCrcTable = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}();

// The running value before the final complement.
uint32_t Crc_update(uint32_t crc, const uint8_t* bytes, uint64_t length) {
    for (uint64_t i = 0; i < length; ++i) crc = kCrcTable[(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8);
    return crc;
}

void Word_store(uint8_t* out, uint32_t index, uint32_t value) {
    for (int b = 0; b < 4; ++b) out[index * 4 + b] = static_cast<uint8_t>(value >> (8 * b));
}

// The hash id of the functions taking a caller's state: SHA-1 or SHA-256.
struct LibraryHash {
    int index;
    uint32_t size;
};

bool LibraryHash_find(EngineCore* engine, int64_t hashId, LibraryHash* hash) {
    if (hashId != QU_CRYPTO_HASH_SHA1 && hashId != QU_CRYPTO_HASH_SHA256)
        return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    const CryptoLibrary* library = CryptoLibrary_get(engine);
    if (!library) return false;
    *hash = {CryptoLibrary_hashIndex(library, hashId), CryptoLibrary_digestSize(hashId)};
    return true;
}

}  // namespace

void CryptoService_checksumDigest(const uint8_t* bytes, uint32_t length, uint8_t out[QU_CRYPTO_CHECKSUM_SIZE]) {
    std::memset(out, 0, QU_CRYPTO_CHECKSUM_SIZE);
    if (length == 0) return;
    uint32_t chunk = length / 32;
    uint32_t chunks = 32;
    if (chunk == 0) {
        chunk = length;
        chunks = 1;
    }
    uint32_t forward = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < chunks; ++i) {
        forward = Crc_update(forward, bytes + static_cast<uint64_t>(i) * chunk, chunk);
        Word_store(out, i, ~forward);
    }
    uint32_t backward = 0xFFFFFFFFu;
    for (uint32_t j = 0; j < chunks; ++j) {
        backward = Crc_update(backward, bytes + length - static_cast<uint64_t>(j + 1) * chunk, chunk);
        Word_store(out, chunks + j, ~backward);
    }
}

int32_t CryptoService_hash(EngineCore* engine, int32_t hashId, const void* bytes, int32_t length, void* out,
                           int32_t outSize) {
    if (hashId < QU_CRYPTO_HASH_CHECKSUM || hashId > QU_CRYPTO_HASH_SHA256)
        return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, -1);
    if (length < 0 || (!bytes && length > 0)) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, -1);
    const auto* input = static_cast<const uint8_t*>(bytes);
    if (hashId == QU_CRYPTO_HASH_CHECKSUM) {
        if (out && outSize >= QU_CRYPTO_CHECKSUM_SIZE)
            CryptoService_checksumDigest(input, static_cast<uint32_t>(length), static_cast<uint8_t*>(out));
        return QU_CRYPTO_CHECKSUM_SIZE;
    }
    LibraryHash hash;
    if (!LibraryHash_find(engine, hashId, &hash)) return -1;
    if (!out || outSize < static_cast<int32_t>(hash.size)) return static_cast<int32_t>(hash.size);
    const ltc_hash_descriptor& descriptor = hash_descriptor[hash.index];
    hash_state state;
    int status = descriptor.init(&state);
    if (status == CRYPT_OK && length > 0) status = descriptor.process(&state, input, static_cast<unsigned long>(length));
    if (status == CRYPT_OK) status = descriptor.done(&state, static_cast<uint8_t*>(out));
    CryptoLibrary_wipe(&state, sizeof state);
    if (status != CRYPT_OK) return CryptoLibrary_fail(engine, status, QU_ERR_INTERNAL, -1);
    return static_cast<int32_t>(hash.size);
}

int32_t CryptoService_hashInit(EngineCore* engine, int32_t hashId, void* state) {
    LibraryHash hash;
    if (!LibraryHash_find(engine, hashId, &hash)) return -1;
    if (!state) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, -1);
    int status = hash_descriptor[hash.index].init(static_cast<hash_state*>(state));
    if (status != CRYPT_OK) return CryptoLibrary_fail(engine, status, QU_ERR_INTERNAL, -1);
    return static_cast<int32_t>(hash.size);
}

int32_t CryptoService_hashUpdate(EngineCore* engine, int32_t hashId, void* state, const void* bytes,
                                 uint32_t length) {
    LibraryHash hash;
    if (!LibraryHash_find(engine, hashId, &hash)) return -1;
    if (!state || (!bytes && length > 0)) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, -1);
    if (length > 0) {
        // A state that was never initialised (or was damaged) is refused by
        // the library's own bounds checks.
        int status = hash_descriptor[hash.index].process(static_cast<hash_state*>(state),
                                                         static_cast<const uint8_t*>(bytes), length);
        if (status != CRYPT_OK) return CryptoLibrary_fail(engine, status, QU_ERR_INVALID_ARGUMENT, -1);
    }
    return static_cast<int32_t>(hash.size);
}

int32_t CryptoService_hashFinal(EngineCore* engine, int32_t hashId, void* state, void* out, int32_t outSize) {
    LibraryHash hash;
    if (!LibraryHash_find(engine, hashId, &hash)) return -1;
    if (!state) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, -1);
    // Too small a buffer only asks the size: the state stays usable.
    if (!out || outSize < static_cast<int32_t>(hash.size)) return static_cast<int32_t>(hash.size);
    int status = hash_descriptor[hash.index].done(static_cast<hash_state*>(state), static_cast<uint8_t*>(out));
    if (status != CRYPT_OK) return CryptoLibrary_fail(engine, status, QU_ERR_INVALID_ARGUMENT, -1);
    CryptoLibrary_wipe(state, sizeof(hash_state));
    return static_cast<int32_t>(hash.size);
}

}  // namespace qu
