// What every byte stream shares: the default constructor and destructor of
// the two abstract stream classes, element counts, alignment and the error
// rule of streams.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

// Default constructor of InputStream and OutputStream: runs Object's.
bool Stream_construct(EngineCore* engine, void* stream);
// Destructor of InputStream and OutputStream: runs Object's.
void Stream_destroy(EngineCore* engine, void* stream);
// The start of every parameter constructor of a stream: a block of another
// size than the class's is refused (QU_ERR_NO_SUCH_CONSTRUCTOR), then the
// default constructor runs.
bool Stream_constructWithBlock(EngineCore* engine, void* stream, uint64_t size, uint64_t blockSize);

// elemSize × count in 64 bits; false (QU_ERR_INVALID_ARGUMENT recorded) when
// the product does not fit, so a wrapped count never passes a bounds check.
bool Stream_byteCount(EngineCore* engine, uint64_t elemSize, uint64_t count, uint64_t* bytes);

// Bytes from position p to the next multiple of the alignment (0 when aligned).
constexpr uint64_t Stream_alignPadding(uint64_t position, uint64_t alignment) {
    return position % alignment ? alignment - position % alignment : 0;
}

// True when the object's class record carries the id.
inline bool Stream_isA(const void* stream, uint32_t typeId) {
    return (*static_cast<const MethodTable* const*>(stream))->record->id == typeId;
}

// A stream made through the registry with a parameter block; NULL with the
// registry's or the constructor's error recorded.
void* Stream_create(EngineCore* engine, uint32_t typeId, const void* params, uint64_t size);

}  // namespace qu
