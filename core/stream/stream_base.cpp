/*
 * Thin shared steps for the stream classes: construction and destruction pass to the object base
 * under the plain object type id, and creation looks the type up in the registry first.
 */
#include "core/stream/stream_base.h"

#include "core/engine/core_services.h"
#include "core/object/object.h"
#include "core/type/type_registry.h"

namespace qu {

bool Stream_construct(EngineCore* engine, void* stream) { return Object_constructBase(engine, stream, kObjectTypeId); }

void Stream_destroy(EngineCore* engine, void* stream) { Object_destroyBase(engine, stream, kObjectTypeId); }

bool Stream_constructWithBlock(EngineCore* engine, void* stream, uint64_t size, uint64_t blockSize) {
    // Compared before the base constructor runs, so a refused block leaves the object as it was.
    if (size != blockSize) return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    return Stream_construct(engine, stream);
}

bool Stream_byteCount(EngineCore* engine, uint64_t elemSize, uint64_t count, uint64_t* bytes) {
    if (__builtin_mul_overflow(elemSize, count, bytes)) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    return true;
}

void* Stream_create(EngineCore* engine, uint32_t typeId, const void* params, uint64_t size) {
    return TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, typeId), params, size);
}

}  // namespace qu
