// The base of nearly every engine object (RefCountedObject, type 4): one
// word with 16 bits of external and 16 bits of internal references, and a
// per-engine limit of objects that hold external references.
#pragma once

#include <quillora/quillora.h>

#include <cstddef>
#include <cstdint>

namespace qu {

constexpr uint32_t kRefCountedObjectTypeId = 4;
constexpr uint32_t kCountMax = 0xFFFF;
constexpr uint32_t kDefaultLiveObjectLimit = 128;

// Type properties of RefCountedObject.
constexpr uint32_t kTypePropertyLiveObjectLimit = 0;
constexpr uint32_t kTypePropertyLiveObjectCount = 1;

struct RefCountedObject {
    const MethodTable* methods;
    uint32_t counts;  // bits 0-15 external, 16-31 internal; changed by compare-and-swap only
    uint32_t reserved;
};
static_assert(sizeof(RefCountedObject) == 16, "derived fields begin at offset 16");
static_assert(offsetof(RefCountedObject, counts) == 8, "counts word follows the method table");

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

// Public table, in slot order.
struct RefCountedObjectFunctions {
    bool (*addExternalRef)(EngineCore*, void*);
    void* (*releaseExternalRef)(EngineCore*, void*, bool);
    bool (*addRef)(EngineCore*, void*);
    void* (*releaseRef)(EngineCore*, void*, bool);
    void* (*retain)(EngineCore*, void*);
    void* (*retainOrDestroy)(EngineCore*, void*);
    void* (*tryRetain)(EngineCore*, void*);
    void (*release)(EngineCore*, void*);
    uint32_t (*getCounts)(EngineCore*, void*);
};
static_assert(sizeof(RefCountedObjectFunctions) == 9 * sizeof(void*), "9 slots");

extern const RefCountedObjectFunctions RefCountedObject_functions;
extern const TypeRecord RefCountedObject_typeRecord;

}  // namespace qu
