// What every byte stream shares: the default constructor and destructor of
// the two abstract stream classes, element counts, alignment, the error rule
// of streams, and construction of objects in memory of the caller's.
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

// The code of the calling thread's error record for the engine.
uint32_t Error_current(EngineCore* engine);
// Records the code unless the record already holds one: a code that a caller
// callback (or a deeper failure) recorded is more precise and stays.
void Error_recordUnlessHeld(EngineCore* engine, uint32_t code);

// True when the object's class record carries the id.
inline bool Stream_isA(const void* stream, uint32_t typeId) {
    return (*static_cast<const MethodTable* const*>(stream))->record->id == typeId;
}

// Streams, readers and writers made in memory of the caller's, not through
// the registry: zeroed, method table set, constructor run. false when the
// constructor refused (it recorded why); the memory then holds no object.
bool InPlace_construct(EngineCore* engine, void* memory, uint64_t size, const ClassTable* classTable);
bool InPlace_constructWith(EngineCore* engine, void* memory, uint64_t size, const ClassTable* classTable,
                           const void* params, uint64_t paramsSize);
// Runs the object's destructor chain; the memory stays the caller's.
inline void InPlace_destroy(EngineCore* engine, void* object) {
    (*static_cast<const MethodTable* const*>(object))->destroy(engine, object);
}

// A stream made through the registry with a parameter block; NULL with the
// registry's or the constructor's error recorded.
void* Stream_create(EngineCore* engine, uint32_t typeId, const void* params, uint64_t size);

// Class tables of this library: instance size, methods and constructors.
template <class T>
uint64_t InstanceSize_of(EngineCore*, TypeHandle) {
    return sizeof(T);
}
constexpr ClassTable ClassTable_forClass(uint64_t (*instanceSize)(EngineCore*, TypeHandle), const MethodTable* methods,
                                         const ConstructorTable* constructors) {
    return ClassTable{instanceSize, methods, constructors, nullptr, nullptr, nullptr};
}

// The record of a class (or abstract class) of this library: no alias, no
// state, version 1.0.
constexpr TypeRecord TypeRecord_forClass(uint32_t kind, uint32_t id, uint32_t baseId, const ClassTable* classTable,
                                         const void* publicTable = nullptr) {
    return TypeRecord{kind,    0,       id,         baseId, QU_TYPE_ID_NONE, 0, classTable, publicTable,
                      nullptr, nullptr, 0x01000000, 0,      nullptr};
}

// Runs the constructor / destructor of a base class through the base's own
// tables, as every constructor and destructor chain does.
bool Object_constructBase(EngineCore* engine, void* object, uint32_t baseId);
void Object_destroyBase(EngineCore* engine, void* object, uint32_t baseId);

}  // namespace qu
