// Random version-4 UUIDs and their 36-character text (Uuid, type 98, found
// by id). One SplitMix64 generator per engine, seeded from the clock, a
// process-wide counter, the thread and the addresses of the engine and its
// state: identifiers are unique, not unpredictable.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

#include "core/type/class_kit.h"

namespace qu {

constexpr uint32_t kUuidTypeId = QU_TYPE_UUID;
constexpr uint32_t kUuidSize = 16;
constexpr uint32_t kUuidTextSize = QU_UUID_TEXT_SIZE;

using ::UuidFunctions;

// The per-engine state block of the type: the public table in word 0, as
// in every state block, then the generator.
struct UuidState {
    const UuidFunctions* functions;
    uint64_t generator;
};
static_assert(sizeof(UuidState) == 16, "a 16-byte state block");

bool Uuid_initState(EngineCore* engine, void* state);
// Advances the generator by both draws at once, so that concurrent callers
// never share a draw.
void Uuid_generate(EngineCore* engine, uint8_t* uuid);
// The UUID of the two draws that follow the generator value `generator`.
void Uuid_fromGenerator(uint64_t generator, uint8_t* uuid);
char* Uuid_format(EngineCore* engine, const uint8_t* uuid, char* text);

extern const UuidFunctions Uuid_functions;
extern const TypeRecord Uuid_typeRecord;

}  // namespace qu
