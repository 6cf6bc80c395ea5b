// Exported functions: type properties, and the engine properties that type
// id 0 stands for. Engine properties check their sizes like every other
// property: a buffer of another size is refused, never written past.
#include <cstring>

#include "core/api/api_support.h"
#include "core/engine/default_engine.h"
#include "core/engine/engine_charset.h"
#include "core/engine/engine_core.h"
#include "core/object/object.h"
#include "core/object/ref_counted_object.h"
#include "core/object/reference_table.h"
#include "core/type/type_registry.h"

using namespace qu;

namespace {

constexpr uint32_t kEngineTypeId = 0;

// ---- Engine properties: the context is the engine itself ----------------------------
bool Statistics_get(EngineCore* engine, void*, void* value) {
    AllocationStatistics statistics;
    statistics.liveBytes = __atomic_load_n(&engine->statistics.liveBytes, __ATOMIC_RELAXED);
    statistics.peakBytes = __atomic_load_n(&engine->statistics.peakBytes, __ATOMIC_RELAXED);
    statistics.liveBlocks = __atomic_load_n(&engine->statistics.liveBlocks, __ATOMIC_RELAXED);
    statistics.allocationCalls = __atomic_load_n(&engine->statistics.allocationCalls, __ATOMIC_RELAXED);
    std::memcpy(value, &statistics, sizeof statistics);
    return true;
}

bool DefaultCharset_get(EngineCore* engine, void*, void* value) {
    ObjectReference* reference = nullptr;
    if (void* charset = EngineCharset_getDefault(engine)) {
        reference = ReferenceTable_makeReference(engine, charset, kReferenceExternal);
        if (!reference) return false;
    }
    std::memcpy(value, &reference, sizeof reference);
    return true;
}

// A reference becomes the default once it is known to be a Charset of this
// engine; a NULL reference removes the default; no value makes a new UTF-8
// charset the default.
bool DefaultCharset_set(EngineCore* engine, void*, const void* value) {
    if (!value) {
        if (!EngineCharset_isAvailable(engine)) return Api_fail(engine, QU_ERR_NOT_SUPPORTED, false);
        return EngineCharset_makeDefault(engine);
    }
    ObjectReference* reference;
    std::memcpy(&reference, value, sizeof reference);
    if (!reference) {
        EngineCharset_setDefault(engine, nullptr);
        return true;
    }
    void* charset = Api_resolveObject(engine, reference);
    if (!charset) return false;
    TypeHandle charsetType = TypeRegistry_find(engine, kCharsetTypeId);
    if (!charsetType || !Object_isInstanceOf(engine, charset, charsetType))
        return Api_fail(engine, QU_ERR_INVALID_OBJECT_KIND, false);
    EngineCharset_setDefault(engine, charset);
    return true;
}

bool NoStatistics_get(EngineCore* engine, void*, void* value) {
    uint8_t off = (__atomic_load_n(&engine->flags, __ATOMIC_RELAXED) & kEngineFlagNoStatistics) ? 1 : 0;
    std::memcpy(value, &off, 1);
    return true;
}

bool NoStatistics_set(EngineCore* engine, void*, const void* value) {
    bool off = value && *static_cast<const uint8_t*>(value) != 0;
    if (!off) {
        __atomic_and_fetch(&engine->flags, ~kEngineFlagNoStatistics, __ATOMIC_SEQ_CST);
        return true;
    }
    __atomic_or_fetch(&engine->flags, kEngineFlagNoStatistics, __ATOMIC_SEQ_CST);
    __atomic_store_n(&engine->statistics.liveBytes, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&engine->statistics.peakBytes, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&engine->statistics.liveBlocks, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&engine->statistics.allocationCalls, 0, __ATOMIC_RELAXED);
    return true;
}

constexpr PropertyEntry kEngineProperties[] = {
    {QU_ENGINE_PROP_STATISTICS, sizeof(AllocationStatistics), Statistics_get, nullptr, 0},
    {QU_ENGINE_PROP_DEFAULT_CHARSET, sizeof(ObjectReference*), DefaultCharset_get, DefaultCharset_set, 0},
    {QU_ENGINE_PROP_NO_STATISTICS, 1, NoStatistics_get, NoStatistics_set, 0},
};

// ---- Lookup and the checks every property gets ---------------------------------------
struct FoundProperty {
    const PropertyEntry* entry;
    void* context;
};

bool TypeProperty_find(EngineCore* engine, bool defaultEngine, uint32_t typeId, uint32_t propertyId,
                       FoundProperty* found) {
    if (typeId == kEngineTypeId) {
        bool counterProperty =
            propertyId == kTypePropertyLiveObjectLimit || propertyId == kTypePropertyLiveObjectCount;
        if (defaultEngine && counterProperty) {
            typeId = kRefCountedObjectTypeId;  // the default engine's limit of engine handles
        } else {
            for (const PropertyEntry& entry : kEngineProperties) {
                if (entry.id == propertyId) {
                    *found = {&entry, engine};
                    return true;
                }
            }
            return Api_fail(engine, QU_ERR_NO_SUCH_PROPERTY, false);
        }
    }
    TypeHandle type = TypeRegistry_find(engine, typeId);
    if (!type) return Api_fail(engine, QU_ERR_NO_SUCH_TYPE, false);
    const TypeStateDescriptor* descriptor = TypeRegistry_getTypeRecord(engine, type)->stateDescriptor;
    const PropertyEntry* entry =
        descriptor && descriptor->findTypeProperty ? descriptor->findTypeProperty(engine, type, propertyId) : nullptr;
    if (!entry) return Api_fail(engine, QU_ERR_NO_SUCH_PROPERTY, false);
    *found = {entry, type};
    return true;
}

bool TypeProperty_resolve(ObjectReference* handle, uint32_t typeId, uint32_t propertyId, EngineCore** engine,
                          FoundProperty* found) {
    *engine = Engine_resolveAndClear(handle, typeId == kEngineTypeId);
    return *engine && TypeProperty_find(*engine, handle == nullptr, typeId, propertyId, found);
}

}  // namespace

QU_API bool quGetTypeProperty(ObjectReference* handle, uint32_t typeId, uint32_t propertyId, void* value,
                              uint64_t size) {
    EngineCore* engine;
    FoundProperty found;
    if (!TypeProperty_resolve(handle, typeId, propertyId, &engine, &found)) return false;
    uint32_t code = Property_checkGet(engine, found.entry, value, size);
    if (code != QU_ERR_NONE) return Api_fail(engine, code, false);
    return found.entry->getter(engine, found.context, value);
}

QU_API bool quSetTypeProperty(ObjectReference* handle, uint32_t typeId, uint32_t propertyId, const void* value,
                              uint64_t size) {
    EngineCore* engine;
    FoundProperty found;
    if (!TypeProperty_resolve(handle, typeId, propertyId, &engine, &found)) return false;
    uint32_t code = Property_checkSet(engine, found.entry, value, size);
    if (code != QU_ERR_NONE) return Api_fail(engine, code, false);
    return found.entry->setter(engine, found.context, value);
}
