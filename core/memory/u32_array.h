// A growable array of 32-bit values {items, count, capacity}; a zeroed
// record is empty and its owner frees `items` through the engine allocator.
// Lexer state stacks, change histories and compiled alphabets use it.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

using ::U32Array;

// True at once when the capacity suffices; else grows to the larger of
// `wanted` and 1.5 times the capacity. On failure the array is unchanged.
bool U32Array_reserve(EngineCore* engine, U32Array* array, uint32_t wanted);
// Appends n values (zeros when values is NULL).
bool U32Array_append(EngineCore* engine, U32Array* array, const uint32_t* values, uint32_t n);

}  // namespace qu
