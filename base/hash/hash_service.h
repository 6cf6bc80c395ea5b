// Non-cryptographic 32-bit hashes of byte strings (HashService, type 60),
// one-shot or incremental, through a table of algorithms chosen by index.
// Row 0, the only one, is XXH32 with seed 0 from the xxHash library.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

#include "core/type/class_kit.h"

namespace qu {

constexpr uint32_t kHashServiceTypeId = QU_TYPE_HASH_SERVICE;
constexpr uint32_t kHashServiceVersion = ClassKit_version(1, 0);
constexpr uint32_t kHashStateSize = 48;  // the XXH32 running state

// A caller-provided block holding an algorithm's running state.
struct alignas(8) HashState {
    uint8_t bytes[kHashStateSize];
};

using ::HashAlgorithm;

void HashService_xxh32Init(EngineCore* engine, void* state);
void HashService_xxh32Update(EngineCore* engine, void* state, const void* bytes, uint32_t length);
uint32_t HashService_xxh32Digest(EngineCore* engine, void* state);

// Indexes outside the table reach no row: no algorithm (NULL), hashes 0,
// and init/update leave the state alone.
const HashAlgorithm* HashService_algorithm(EngineCore* engine, int32_t index);
uint64_t HashService_hash(EngineCore* engine, int32_t index, const void* bytes, uint32_t length);
void HashService_init(EngineCore* engine, int32_t index, void* state);
void HashService_update(EngineCore* engine, int32_t index, void* state, const void* bytes, uint32_t length);
uint32_t HashService_digest(EngineCore* engine, int32_t index, void* state);

using ::HashServiceFunctions;

extern const HashAlgorithm HashService_algorithms[1];
extern const HashServiceFunctions HashService_functions;
extern const TypeRecord HashService_typeRecord;

}  // namespace qu
