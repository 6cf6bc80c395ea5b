// The base of nearly every engine object (RefCountedObject, type 4): one
// word with 16 bits of external and 16 bits of internal references, and a
// per-engine limit of objects that hold external references.
#pragma once

#include <quillora/quillora.h>

#include <cstddef>
#include <cstdint>

namespace qu {

constexpr uint32_t kRefCountedObjectTypeId = QU_TYPE_REF_COUNTED_OBJECT;
constexpr uint32_t kCountMax = 0xFFFF;
constexpr uint32_t kDefaultLiveObjectLimit = 128;

// Type properties of RefCountedObject.
constexpr uint32_t kTypePropertyLiveObjectLimit = 0;
constexpr uint32_t kTypePropertyLiveObjectCount = 1;

using ::RefCountedObject;

inline uint32_t Counts_external(uint32_t counts) { return counts & 0xFFFFu; }
inline uint32_t Counts_internal(uint32_t counts) { return counts >> 16; }

bool RefCountedObject_addExternalRef(EngineCore* engine, void* object);
void* RefCountedObject_releaseExternalRef(EngineCore* engine, void* object, bool destroyAtZero);
bool RefCountedObject_addRef(EngineCore* engine, void* object);
void* RefCountedObject_releaseRef(EngineCore* engine, void* object, bool destroyAtZero);
void* RefCountedObject_retain(EngineCore* engine, void* object);
void* RefCountedObject_retainOrDestroy(EngineCore* engine, void* object);
void* RefCountedObject_tryRetain(EngineCore* engine, void* object);
void RefCountedObject_release(EngineCore* engine, void* object);
uint32_t RefCountedObject_getCounts(EngineCore* engine, void* object);

// Whether the object's class derives from RefCountedObject: only such objects
// have counts.
bool RefCountedObject_isInstance(EngineCore* engine, void* object);
// Whether another object holds it (an internal reference is counted).
bool RefCountedObject_isHeld(EngineCore* engine, void* object);

// {u32 limit, u32 count} of the objects counted for `type`, or NULL.
uint64_t* RefCountedObject_findLiveCounter(EngineCore* engine, TypeHandle type);

// Constructor and destructor run by derived classes.
bool RefCountedObject_construct(EngineCore* engine, void* object);
void RefCountedObject_destroy(EngineCore* engine, void* object);

using ::RefCountedObjectFunctions;

extern const RefCountedObjectFunctions RefCountedObject_functions;
extern const TypeRecord RefCountedObject_typeRecord;

}  // namespace qu
