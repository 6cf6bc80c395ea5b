// The object behind an engine handle (EngineHandleObject, type 29): lives in
// the default engine and owns one engine; its last release destroys it.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

#include "core/object/ref_counted_object.h"
#include "core/type/type_registry.h"

namespace qu {

constexpr uint32_t kEngineHandleObjectTypeId = QU_TYPE_ENGINE_HANDLE;

struct EngineHandleObject {
    RefCountedObject base;
    EngineCore* core;
    uint8_t destroyed;  // set once the engine's destruction has begun
    uint8_t reserved[7];
};
static_assert(offsetof(EngineHandleObject, core) == 16, "engine handle layout");
static_assert(offsetof(EngineHandleObject, destroyed) == 24, "engine handle layout");

struct EngineHandleParams {
    EngineCore* core;
};
static_assert(sizeof(EngineHandleParams) == 8, "engine handle parameter block");

extern const TypeRecord EngineHandleObject_typeRecord;

// The handle object behind a resolved reference, or NULL when the object is
// of another class.
inline EngineHandleObject* EngineHandleObject_cast(void* object) {
    if (!object || Object_record(object) != &EngineHandleObject_typeRecord) return nullptr;
    return static_cast<EngineHandleObject*>(object);
}

}  // namespace qu
