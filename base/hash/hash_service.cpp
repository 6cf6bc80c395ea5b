/*
 * Computes 32-bit hashes through a table of algorithms. The incremental calls look up the row for
 * their index and forward to its function, while a one-shot hash with index 0 goes straight to the
 * library and needs no running state. The state belongs to the caller, who must call init before
 * update and digest and pass the same index each time.
 */
#include "base/hash/hash_service.h"

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>
#include "core/type/class_kit.h"

namespace qu {

// The row functions cast the caller's raw block to the library's state, so a library whose state
// had another size must stop the build.
static_assert(sizeof(XXH32_state_t) == kHashStateSize, "the XXH32 state fills the caller's block");
static_assert(alignof(XXH32_state_t) <= alignof(HashState), "the caller's block is aligned for the state");

namespace {
// Must equal the number of rows in HashService_algorithms, because row() uses it as the bound.
constexpr int32_t kAlgorithmCount = 1;
const HashAlgorithm* row(int32_t index) {
    return index >= 0 && index < kAlgorithmCount ? &HashService_algorithms[index] : nullptr;
}
}  // namespace

void HashService_xxh32Init(EngineCore*, void* state) { XXH32_reset(static_cast<XXH32_state_t*>(state), 0); }

void HashService_xxh32Update(EngineCore*, void* state, const void* bytes, uint32_t length) {
    // With length 0 the library is not called, so bytes may then be NULL.
    if (length) XXH32_update(static_cast<XXH32_state_t*>(state), bytes, length);
}

uint32_t HashService_xxh32Digest(EngineCore*, void* state) {
    return XXH32_digest(static_cast<XXH32_state_t*>(state));
}

const HashAlgorithm HashService_algorithms[1] = {
    {HashService_xxh32Init, HashService_xxh32Update, HashService_xxh32Digest},
};

const HashAlgorithm* HashService_algorithm(EngineCore*, int32_t index) { return row(index); }

uint64_t HashService_hash(EngineCore* engine, int32_t index, const void* bytes, uint32_t length) {
    // A NULL pointer is allowed when length is 0, since a literal's address is passed instead.
    if (index == 0) return XXH32(length ? bytes : "", length, 0);
    const HashAlgorithm* algorithm = row(index);
    if (!algorithm) return 0;
    HashState state;
    algorithm->init(engine, &state);
    algorithm->update(engine, &state, bytes, length);
    return algorithm->digest(engine, &state);
}

void HashService_init(EngineCore* engine, int32_t index, void* state) {
    if (const HashAlgorithm* algorithm = row(index)) algorithm->init(engine, state);
}

void HashService_update(EngineCore* engine, int32_t index, void* state, const void* bytes, uint32_t length) {
    if (const HashAlgorithm* algorithm = row(index)) algorithm->update(engine, state, bytes, length);
}

uint32_t HashService_digest(EngineCore* engine, int32_t index, void* state) {
    const HashAlgorithm* algorithm = row(index);
    return algorithm ? algorithm->digest(engine, state) : 0;
}

const HashServiceFunctions HashService_functions = {
    HashService_algorithm, HashService_hash, HashService_init, HashService_update, HashService_digest,
};

const TypeRecord HashService_typeRecord =
    ClassKit_service(kHashServiceTypeId, &HashService_functions, {.version = kHashServiceVersion});

}  // namespace qu
