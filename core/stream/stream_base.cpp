#include "core/stream/stream_base.h"

#include "core/engine/core_services.h"
#include "core/object/object.h"
#include "core/type/type_registry.h"

namespace qu {

bool Stream_construct(EngineCore* engine, void* stream) { return Object_constructBase(engine, stream, kObjectTypeId); }

void Stream_destroy(EngineCore* engine, void* stream) { Object_destroyBase(engine, stream, kObjectTypeId); }

bool Stream_constructWithBlock(EngineCore* engine, void* stream, uint64_t size, uint64_t blockSize) {
    if (size != blockSize) {
        CoreServices_setError(engine, QU_ERR_NO_SUCH_CONSTRUCTOR, nullptr);
        return false;
    }
    return Stream_construct(engine, stream);
}

bool Stream_byteCount(EngineCore* engine, uint64_t elemSize, uint64_t count, uint64_t* bytes) {
    if (__builtin_mul_overflow(elemSize, count, bytes)) {
        CoreServices_setError(engine, QU_ERR_INVALID_ARGUMENT, nullptr);
        return false;
    }
    return true;
}

uint32_t Error_current(EngineCore* engine) {
    const char* message = nullptr;
    return CoreServices_getError(engine, &message);
}

void Error_recordUnlessHeld(EngineCore* engine, uint32_t code) {
    if (Error_current(engine) == QU_ERR_NONE) CoreServices_setError(engine, code, nullptr);
}

void* Stream_create(EngineCore* engine, uint32_t typeId, const void* params, uint64_t size) {
    return TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, typeId), params, size);
}

}  // namespace qu
